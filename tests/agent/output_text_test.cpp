#include "agent/output_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tulv::agent {
namespace {

TEST(ReportPiece, CutsAfterALineOrOnACharacter) {
    const std::string mib(kPieceLimit, 'a');
    std::string lines;
    while (lines.size() < 3'000'000) lines += std::string(999, 'x') + "\n";
    // No line feed; a three-byte character straddles the limit.
    std::string straddle(kPieceLimit - 1, 'a');
    straddle += "\xE4\xB8\xAD" + std::string(10, 'b');

    struct Case {
        std::string name;
        std::string output;
        std::uint64_t offset;
        std::size_t want_size;
        bool want_end;
    };
    const Case cases[] = {
        {"empty", "", 0, 0, true},
        {"offset past the end", "abc", 10, 0, true},
        {"exactly the limit", mib, 0, kPieceLimit, true},
        {"one byte over, no line feed", mib + "b", 0, kPieceLimit, false},
        {"after the last line feed within the limit", lines, 0, 1'048'000, false},
        {"rest from an offset", lines, 1'048'000, 1'048'000, false},
        {"a character is never cut", straddle, 0, kPieceLimit - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto piece = report_piece(c.output, c.offset);
        EXPECT_EQ(piece.bytes.size(), c.want_size);
        EXPECT_EQ(piece.reaches_end, c.want_end);
        if (!piece.reaches_end && c.output.find('\n') != std::string::npos) {
            EXPECT_EQ(piece.bytes.back(), '\n');
        }
    }
}

TEST(ShellOutputText, KeepsHeadAndTailWithANote) {
    struct Case {
        std::string name;
        std::vector<std::string> reads;
        std::string want;
    };
    const std::string a4096(4096, 'a');
    const std::string z4096(4096, 'z');
    // "中" is three bytes: the head's byte 4,096 falls inside it.
    const std::string straddle_head = std::string(4095, 'a') + "\xE4\xB8\xAD" + std::string(10'000, 'q');
    const Case cases[] = {
        {"exactly 8,192 bytes", {std::string(8192, 'k')}, std::string(8192, 'k')},
        {"8,193 bytes", {a4096 + "m" + z4096}, a4096 + "\n[\u2026 1 bytes omitted \u2026]\n" + z4096},
        {"in small reads", {a4096, "m", "m", z4096}, a4096 + "\n[\u2026 2 bytes omitted \u2026]\n" + z4096},
        {"a character across byte 4,096 moves to the note", {straddle_head},
         std::string(4095, 'a') + "\n[\u2026 5907 bytes omitted \u2026]\n" + std::string(4096, 'q')},
        {"invalid bytes show as U+FFFD", {"ok\xFF"}, "ok\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellOutput output;
        std::uint64_t total = 0;
        for (const auto& read : c.reads) {
            output.append(read);
            total += read.size();
        }
        EXPECT_EQ(output.text(), c.want);
        EXPECT_EQ(output.total(), total);
    }
}

}  // namespace
}  // namespace tulv::agent
