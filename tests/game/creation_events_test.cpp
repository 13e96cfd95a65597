#include "game/creation_events.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tulv::game::creation_events {
namespace {

std::string show(const Result<nlohmann::json>& r) { return r ? "ok " + r->dump() : "error " + r.error(); }

TEST(CreationEvents, FirstResultOrErrorDecides) {
    const std::string exact_limit = [] {
        // A reply of exactly 1 MiB is read like any other: its result is
        // found after the padding event.
        std::string head = "data: {\"result\":1}\n\n";
        std::string padding = "data: {\"p\":\"";
        const std::size_t tail = std::string("\"}\n\n").size();
        padding.append(1'048'576 - head.size() - padding.size() - tail, 'x');
        return padding + "\"}\n\n" + head;
    }();
    ASSERT_EQ(exact_limit.size(), 1'048'576u);
    struct Case {
        std::string name;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"progress, result, done", "data: {\"progress\":1}\n\ndata: {\"result\":{\"a\":1}}\n\ndata: [DONE]\n\n",
         R"(ok {"a":1})"},
        {"unclosed result event", "data: {\"progress\":1}\n\ndata: {\"result\":{\"a\":1}}\n",
         "error 事件流没有给出结果就结束了。"},
        {"done first", "data: [DONE]\n\ndata: {\"result\":2}\n\n", "error 事件流没有给出结果就结束了。"},
        {"error beside result", "data: {\"error\":\"voice_bad\",\"result\":3}\n\n", "error voice_bad"},
        {"error not a text", "data: {\"error\":{\"code\":1},\"result\":3}\n\n", "ok 3"},
        {"error null without result", "data: {\"error\":null}\n\ndata: {\"result\":4}\n\n", "ok 4"},
        {"null result", "data: {\"result\":null}\n\n", "ok null"},
        {"CRLF lines", "event: done\r\ndata: {\"result\":5}\r\n\r\n", "ok 5"},
        {"no blank after data:", "data:{\"result\":6}\n\n", "ok 6"},
        {"two data lines", "data: {\"result\":\ndata: 7}\n\n", "ok 7"},
        {"event line alone", "event: progress\n\n", "error 事件流协议错误。"},
        {"comment only", ": keep-alive\n\ndata: {\"result\":8}\n\n", "ok 8"},
        {"data not JSON", "data: half\n\n", "error 事件流协议错误。"},
        {"empty body", "", "error 事件流没有给出结果就结束了。"},
        {"one JSON document", "{\"result\":9}", "error 事件流没有给出结果就结束了。"},
        {"not UTF-8", "data: {\"result\":\"\xff\"}\n\n", "error 事件流编码错误。"},
        {"exactly the reply cap", exact_limit, "ok 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(read_creation_events(c.body)), c.want);
    }
}

}  // namespace
}  // namespace tulv::game::creation_events
