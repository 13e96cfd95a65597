#include "shell/media_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/fd.h"

namespace tulv::shell {
namespace {

// Exactly `count` bytes from `offset`; none on an error or an early end.
std::optional<std::string> read_exactly(int fd, std::uint64_t offset, std::size_t count) {
    std::string out;
    bool whole = true;
    // No zero fill first: every byte is written by pread or the buffer is dropped.
    // The callback reads `count`, not the size it is handed: GCC 12's library
    // hands the grown capacity there (30 for 16 to 29 bytes), and reading that
    // many would fail on a file that ends after `count`.
    out.resize_and_overwrite(count, [&](char* data, std::size_t) {
        std::size_t done = 0;
        while (done < count) {
            const auto n = pread_some(fd, {data + done, count - done}, offset + done);
            if (!n || *n == 0) {
                whole = false;
                break;
            }
            done += *n;
        }
        return done;
    });
    if (!whole) return std::nullopt;
    return out;
}

}  // namespace

std::optional<AnswerBytes> choose_answer_bytes(std::uint64_t length, const std::optional<std::string>& range,
                                               const StreamCaps& caps) {
    if (caps.whole_ranges) {
        if (!range) return AnswerBytes{0, length - 1, false};
        auto resolved = parse_range_header(*range, length);
        if (!resolved) return std::nullopt;
        return AnswerBytes{resolved->start, resolved->end, true};
    }
    if (!range) {
        if (length <= caps.whole_bytes) return AnswerBytes{0, length - 1, false};
        return AnswerBytes{0, std::min(length, caps.part_bytes) - 1, true};
    }
    auto resolved = parse_range_header(*range, length);
    if (!resolved) return std::nullopt;
    return AnswerBytes{resolved->start, std::min(resolved->end, resolved->start + caps.part_bytes - 1), true};
}

ProtocolResponse serve_file_range(const FileAnswerRequest& request) {
    const auto& texts = request.texts;
    struct stat info {};
    if (::stat(request.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return protocol_text_error(404, texts.missing);
    const auto length = static_cast<std::uint64_t>(info.st_size);
    if (length == 0) return protocol_text_error(404, texts.empty);
    auto chosen = choose_answer_bytes(length, request.range, request.caps);
    if (!chosen) return range_not_satisfiable(length);

    auto fd = std::make_shared<const UniqueFd>(::open(request.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd->get() < 0) return protocol_text_error(500, texts.unreadable);
    // Shared with the tail, which may read on another thread after this returns.
    auto read = [fd, decode = request.decode, unreadable = std::string(texts.unreadable)](
                    std::uint64_t offset, std::size_t count) -> Result<std::string> {
        auto bytes = read_exactly(fd->get(), offset, count);
        if (!bytes) return fail(unreadable);
        if (decode) TRY(decode(offset, std::span<char>(bytes->data(), bytes->size())));
        return std::move(*bytes);
    };
    const auto count = chosen->end - chosen->start + 1;
    const auto in_body = request.caps.whole_ranges ? std::min(count, request.caps.part_bytes) : count;
    auto body = read(chosen->start, static_cast<std::size_t>(in_body));
    if (!body) return protocol_text_error(500, body.error());
    std::shared_ptr<const BodyTail> tail;
    if (in_body < count) {
        const auto tail_start = chosen->start + in_body;
        tail = std::make_shared<const BodyTail>(BodyTail{
            count - in_body, request.caps.part_bytes,
            [read, tail_start](std::uint64_t offset, std::size_t bytes) { return read(tail_start + offset, bytes); }});
    }

    std::string type = request.content_type;
    if (request.sniff) {
        const auto head_size = static_cast<std::size_t>(std::min<std::uint64_t>(length, kSniffBytes));
        std::string head;
        if (chosen->start == 0 && body->size() >= head_size) {
            head = body->substr(0, head_size);
        } else {
            auto first = read(0, head_size);
            if (!first) return protocol_text_error(500, first.error());
            head = std::move(*first);
        }
        type = request.sniff(head);
    }
    auto answer = chosen->partial
                      ? range_response(206, type, PartialMarker{chosen->start, chosen->end, length}, std::move(*body))
                      : range_response(200, type, std::nullopt, std::move(*body));
    answer.tail = std::move(tail);
    return answer;
}

}  // namespace tulv::shell
