// The pieces of a run's output that travel to the gateway, and the retained
// part of a call's output streams.
//
// A run report carries at most 1 MiB of output: a longer rest is cut after
// its last line feed within that size, or else before the last character that
// starts within it, so no character is split. A call keeps, per stream, the
// first 8 KiB and the last 4 KiB; a longer stream is shown as its first
// 4 KiB, a note of how many bytes were left out, and its last 4 KiB, cut on
// character boundaries. Pure; a `ShellOutput` is locked by its owner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tulv::agent {

inline constexpr std::size_t kPieceLimit = 1'048'576;
inline constexpr std::size_t kErrorCharacters = 900;

struct Piece {
    std::string_view bytes;
    // The piece is the whole rest of the output.
    bool reaches_end = false;
};

// The piece of `output` that starts at `offset` (the end when the offset is
// past it).
Piece report_piece(std::string_view output, std::uint64_t offset);

// The first line of an error stream that is not blank, trimmed; empty when
// there is none.
std::string first_error_line(std::string_view text);

inline constexpr std::size_t kHeadLimit = 8'192;
inline constexpr std::size_t kTailLimit = 4'096;

class ShellOutput {
public:
    void append(std::string_view bytes);
    // The text handed in for this stream.
    std::string text() const;
    std::uint64_t total() const { return m_total; }

private:
    std::string m_head;
    std::string m_tail;
    std::uint64_t m_total = 0;
};

}  // namespace tulv::agent
