#include "agent/agent_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tulv::agent {
namespace {

std::vector<std::string> lines_of(const std::string& bytes, std::size_t piece) {
    AgentLineReader reader;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size(); at += piece) reader.feed(std::string_view(bytes).substr(at, piece), lines);
    reader.finish(lines);
    return lines;
}

TEST(AgentLines, CutsLinesAndDropsTheOnesTooLong) {
    const std::string longest(kLineLimit, 'L');
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"CR LF, an empty line and a last line without LF", "abc\r\n\nx", {"abc", "", "x"}},
        {"every CR at the end goes", "a\r\r\nb\r", {"a", "b"}},
        {"a lone CR stays inside", "a\rb\n", {"a\rb"}},
        {"a line of 300,000 bytes is dropped whole", "before\n" + std::string(300'000, 'y') + "\nafter\n",
         {"before", "after"}},
        {"a too-long last line without LF is dropped", "ok\n" + std::string(300'000, 'y'), {"ok"}},
        {"the longest line with CR LF is kept", longest + "\r\n", {longest}},
        {"one byte more is not", longest + "L\n", {}},
        {"invalid bytes become U+FFFD", "\xFFz\n", {"\uFFFDz"}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{7}, std::size_t{8192}}) {
            SCOPED_TRACE(c.name + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(lines_of(c.bytes, piece), c.want);
        }
    }
}

}  // namespace
}  // namespace tulv::agent
