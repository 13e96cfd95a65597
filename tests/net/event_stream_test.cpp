#include "net/event_stream.h"

#include <gtest/gtest.h>

namespace tulv::net::event_stream {
namespace {

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    auto lines = split_lines(text);
    while (auto line = next_line(lines)) out.emplace_back(*line);
    return out;
}

TEST(SplitLines, EndAtLineFeedOnly) {
    struct Case { std::string_view in; std::vector<std::string> want; };
    const Case cases[] = {
        {"a\r\nb\n\nc", {"a", "b", "", "c"}},
        {"a\rb\n", {"a\rb"}},
        {"a\r", {"a\r"}},
        {"x\r\n\r\n", {"x", ""}},
        {"", {}},
        {"\n", {""}},
        {"one", {"one"}},
        {"a\r\r\n", {"a\r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(lines_of(c.in), c.want);
    }
}

TEST(ParseSseLines, RecordsFollowTheFieldRules) {
    using E = std::vector<StreamEvent>;
    struct Case { std::string_view in; E want; };
    const Case cases[] = {
        {"event: task\r\ndata: {}\r\n\r\nevent: done\r\n\r\n", E{{"task", "{}"}, {"done", ""}}},
        // A record that no empty line ends is lost.
        {"event: done\n", E{}},
        {"event: done", E{}},
        // Data without a name is a record with an empty name.
        {"data: x\n\n", E{{"", "x"}}},
        // One leading space is dropped, no more.
        {"data:x\n\n", E{{"", "x"}}},
        {"data:  x\n\n", E{{"", " x"}}},
        {"data: a\ndata: b\ndata: c\n\n", E{{"", "a\nb\nc"}}},
        {"data:\n\n", E{{"", ""}}},
        // Names are trimmed of Unicode white space; a later name replaces.
        {"event:  reply \u3000\ndata: 1\n\n", E{{"reply", "1"}}},
        {"event: a\nevent: b\n\n", E{{"b", ""}}},
        // Other case, space before the field, comments, other fields: ignored.
        {"Event: x\n data: y\n: comment\nid: 3\nretry: 5\n\n", E{}},
        {"event : x\n\n", E{}},
        {"\n\n\n", E{}},
        // A CR alone does not end a line.
        {"data: a\rdata: b\n\n", E{{"", "a\rdata: b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(parse_sse_lines(c.in), c.want);
    }
}

// Feeding any split of the bytes gives the lines of the whole text.
TEST(LineSplitter, PiecesGiveTheSameLines) {
    const std::string text = "event: reply\r\ndata: {\"a\":1}\r\n\r\nlast\r";
    const auto want = lines_of(text);
    for (std::size_t cut1 = 0; cut1 <= text.size(); ++cut1) {
        for (std::size_t cut2 = cut1; cut2 <= text.size(); ++cut2) {
            LineSplitter splitter;
            std::vector<std::string> got;
            auto add = [&](std::string_view line) { got.emplace_back(line); };
            splitter.feed(std::string_view(text).substr(0, cut1), add);
            splitter.feed(std::string_view(text).substr(cut1, cut2 - cut1), add);
            splitter.feed(std::string_view(text).substr(cut2), add);
            if (auto last = splitter.finish()) got.push_back(*last);
            ASSERT_EQ(got, want) << cut1 << "," << cut2;
        }
    }
}

}  // namespace
}  // namespace tulv::net::event_stream
