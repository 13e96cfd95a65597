// Answering a media request from a file on disk, by one rule for every route
// that serves files (cached videos, sealed media, the asset scope): at most
// one byte range, a whole file only up to the route's whole-answer cap (the
// first part of a larger one otherwise), every range cut to the part cap, and
// the bytes of one answer read into one buffer of exactly their size. Routes
// whose caps take whole ranges answer the file or range whole instead: its
// first part in the answer's body, the rest as a tail read from the same
// open file while it goes out.
//
// Blocking: call from the blocking pool, never from an I/O thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/protocol_response.h"
#include "shell/stream_route.h"

namespace tulv::shell {

// The bytes one answer carries, inclusive.
struct AnswerBytes {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool partial = false;
    bool operator==(const AnswerBytes&) const = default;
};

// The bytes of a resource of `length` (> 0) bytes that one answer carries,
// or none when the Range cannot be satisfied (a 416).
std::optional<AnswerBytes> choose_answer_bytes(std::uint64_t length, const std::optional<std::string>& range,
                                               const StreamCaps& caps);

// The sentences of the three failures, in the calling route's words.
struct FileAnswerTexts {
    std::string_view missing = "缓存已移除。";    // 404: no regular file there
    std::string_view empty = "缓存为空。";        // 404: the file has no bytes
    std::string_view unreadable = "无法读取缓存。";  // 500: open or read failed, or the file shrank
};

// How many first bytes a sniffer sees.
inline constexpr std::size_t kSniffBytes = 16;

struct FileAnswerRequest {
    std::filesystem::path path;
    std::optional<std::string> range;
    StreamCaps caps;
    // The content type: `sniff` of the file's first bytes (after `decode`)
    // when given, else `content_type`.
    std::string content_type;
    std::function<std::string(std::string_view head)> sniff;
    // Turns the bytes read, which begin at `offset` in the file, into the
    // bytes served, in place (sealed files are decrypted so). Its error is
    // answered 500 with that text.
    std::function<Result<>(std::uint64_t offset, std::span<char> bytes)> decode;
    FileAnswerTexts texts;
};

// 200 with the whole file, 206 with the chosen part, 416, or a text error.
// A tail, when there is one, keeps the file open until it is dropped.
ProtocolResponse serve_file_range(const FileAnswerRequest& request);

}  // namespace tulv::shell
