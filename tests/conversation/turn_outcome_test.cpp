#include "conversation/turn_outcome.h"

#include <gtest/gtest.h>

#include "conversation/turn_streams.h"

namespace tulv::conversation::turn_outcome {
namespace {

using namespace conversation::streams;

TEST(TurnStreamReader, StreamsAndTheirOutcomes) {
    const std::string done = record("done", "");
    const std::string card = R"(,"delivery":{"run":")" + kRun + R"(","title":"C"})";
    struct Case { std::string name; std::string body; std::string want; };
    const Case cases[] = {
        {"task, reply, done with CR LF",
         record("task", R"({"id":")" + std::string(kTask) + R"("})", "\r\n") + record("reply", reply("hi"), "\r\n") +
             record("done", "", "\r\n"),
         "ok task=cdef line=hi"},
        {"a later task replaces", record("task", R"({"id":")" + std::string(kTask) + R"("})") +
                                      record("task", R"({"id":")" + std::string(kTask2) + R"("})") + done,
         "ok task=cdef"},
        {"second reply replaces all four",
         record("reply", reply("one", card + R"(,"replies":["a"],"claim":3)")) + record("reply", reply("two")) + done,
         "ok line=two"},
        {"reply with card, options and claim", record("reply", reply("one", card + R"(,"replies":["a"],"claim":3)")) + done,
         "ok line=one card=C replies=1 claim=3"},
        {"speech and valid media", record("speech", R"({"audio":"QQ=="})") +
                                       record("media", R"({"id":")" + std::string(kTask) + R"(","kind":"image","status":"ok"})") + done,
         "ok speech=QQ=="},
        {"done with nothing before", done, "ok"},
        {"records without a known name are skipped",
         "data: {}\n\n" + record("Reply", "garbage") + record("other", "x") + done, "ok"},
        {"done without an empty line after it", record("reply", reply("hi")) + "event: done\n",
         "error: 轮次事件流没有结束就断开了。"},
        {"reply then close", record("reply", reply("hi")), "error: 轮次事件流没有结束就断开了。"},
        {"empty body", "", "error: 轮次事件流没有结束就断开了。"},
        {"records after done are never read", done + record("reply", "{") + record("error", R"({"error":"x"})"), "ok"},
        {"error event", record("reply", reply("hi")) + record("error", R"({"error":"busy"})") + done,
         "error: 这一轮没回应上（busy）。"},
        {"error event without a code", record("error", R"({"code":"busy"})") + done, "error: 轮次失败协议错误。"},
        {"malformed record ends the turn", record("task", "{}") + record("reply", reply("hi")) + done,
         "error: 轮次任务协议错误。"},
        {"bad media fails though it adds nothing",
         record("media", R"({"id":")" + std::string(kTask) + R"(","kind":"audio","status":"ok"})") + done,
         "error: 轮次媒体协议错误。"},
        {"line check text", record("reply", reply("a\\u000bb")) + done, "error: The line contains invalid control characters."},
        {"not UTF-8 before done", record("reply", reply("\xff")) + done, "error: 轮次事件流编码错误。"},
        {"not UTF-8 after done", done + ": \xc3\n", "error: 轮次事件流编码错误。"},
        {"not UTF-8 after an error event", record("error", R"({"error":"x"})") + "\xe4\xb8", "error: 轮次事件流编码错误。"},
        {"not UTF-8 in an unterminated tail", "data: \xf0\x9f\x98", "error: 轮次事件流编码错误。"},
        {"multi-byte text is fine", record("reply", reply("你好😀")) + done, "ok line=你好😀"},
        {"event name with spaces around it", "event:   done  \n\n", "ok"},
        {"data lines joined with LF", "event: reply\ndata: {\"text\":\"hi\",\ndata: \"emotion\":\"calm\",\"tone\":\"quiet\",\n"
                                      "data:\"motion\":\"still\"}\n\n" + done,
         "ok line=hi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(read_turn_stream(c.body)), c.want);
        // Byte by byte gives the same outcome as the whole body at once.
        TurnStreamReader reader;
        for (char ch : c.body) reader.feed(std::string_view(&ch, 1));
        EXPECT_EQ(show(reader.finish()), c.want);
    }
}

}  // namespace
}  // namespace tulv::conversation::turn_outcome
