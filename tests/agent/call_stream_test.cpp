#include "agent/call_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tulv::agent {
namespace {

// The ids of the calls read ("?" for an unreadable one), then "|too large"
// when the stream failed.
std::string read_stream(const std::vector<std::string>& chunks) {
    CallStreamReader reader;
    std::string out;
    for (const auto& chunk : chunks) {
        std::vector<Result<Call>> calls;
        const auto fed = reader.feed(chunk, calls);
        for (const auto& call : calls) out += (call ? call->id + ":" + call->command : "?") + " ";
        if (!fed) return out + "|" + fed.error();
    }
    return out;
}

std::string event(std::string_view data) { return "event: call\ndata: " + std::string(data) + "\n\n"; }

TEST(CallStream, ReadsCallEventsByTheStreamsRules) {
    struct Case {
        std::string name;
        std::vector<std::string> chunks;
        std::string want;
    };
    const std::string call = R"({"id":"c1","command":"run"})";
    const Case cases[] = {
        {"one event", {event(call)}, "c1:run "},
        {"split anywhere", {"eve", "nt: ca", "ll\r\ndata: {\"id\":\"c1\",", "\"command\":\"run\"}\r", "\n\r\n"}, "c1:run "},
        {"the name is trimmed", {"event:   call  \ndata:" + call + "\n\n"}, "c1:run "},
        {"Call is another name", {"event: Call\ndata: " + call + "\n\n"}, ""},
        {"no event line", {"data: " + call + "\n\n"}, ""},
        {"comments and other fields", {": keep-alive\nid: 7\nretry: 5\n" + event(call)}, "c1:run "},
        {"an empty first data line adds no LF", {"event: call\ndata:\ndata: " + call + "\n\n"}, "c1:run "},
        {"data joined with LF", {"event: call\ndata: {\"id\":\"c1\",\ndata: \"command\":\"run\"}\n\n"}, "c1:run "},
        {"a bare CR ends no line", {"event: call\rdata: " + call + "\n\n"}, ""},
        {"unreadable data", {event("{}"), event("not json"), event(call)}, "? ? c1:run "},
        {"two spaces: one stays", {"event: call\ndata:  " + call + "\n\n"}, "c1:run "},
        {"a record without its empty line is not read", {"event: call\ndata: " + call + "\n"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_stream(c.chunks), c.want);
    }
}

TEST(CallStream, RefusesAChunkBeyondTheBound) {
    // Small complete events whose bytes reach the bound exactly pass; one
    // byte more ends the connection, however small the events are.
    const std::string comment = ": x\n";
    std::string exact;
    while (exact.size() + 2 * comment.size() <= kCallEventLimit) exact += comment;
    exact += std::string(kCallEventLimit - exact.size() - 1, 'y') + "\n";
    ASSERT_EQ(exact.size(), kCallEventLimit);
    EXPECT_EQ(read_stream({exact}), "");
    EXPECT_EQ(read_stream({exact + "z"}), "|an event of the stream is too large");
    // Collected data counts with the unsplit bytes.
    const std::string half = "event: call\ndata: " + std::string(kCallEventLimit / 2, 'd') + "\n";
    EXPECT_EQ(read_stream({half, std::string(kCallEventLimit / 2, 'e')}), "");
    EXPECT_EQ(read_stream({half, std::string(kCallEventLimit / 2 + 1, 'e')}), "|an event of the stream is too large");
}

}  // namespace
}  // namespace tulv::agent
