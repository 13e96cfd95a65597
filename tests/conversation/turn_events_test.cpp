#include "conversation/turn_events.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/test_helpers.h"

namespace tulv::conversation::turn_events {
namespace {

using nlohmann::json;

constexpr std::string_view kRun = "0190a5b2c3d47abc8123456789abcdef";

std::string line_with(std::string_view extra) {
    return R"({"text":"hi","emotion":"calm","tone":"gentle","motion":"nod")" + std::string(extra) + "}";
}

std::string text_of(std::size_t n, std::string_view unit = "字") {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// "ok" with the parts that matter, or the failure text.
std::string show_reply(const Result<ReplyEvent>& r) {
    if (!r) return "error: " + r.error();
    std::string out = "ok";
    if (r->line.later) out += " later=" + json_io::write_compact(write_later(*r->line.later));
    if (r->delivery) out += " card=" + r->delivery->title;
    if (!r->replies.empty()) out += " replies=" + std::to_string(r->replies.size());
    if (r->claim) out += " claim=" + std::to_string(*r->claim);
    return out;
}

TEST(ReplyEvent, ReadsAndChecksInOrder) {
    const std::string q = "\"";
    struct Case { std::string data; std::string want; };
    const Case cases[] = {
        {line_with(""), "ok"},
        {"[1]", "error: 轮次表演协议错误。"},
        {"", "error: 轮次表演协议错误。"},
        {line_with("} x"), "error: 轮次表演协议错误。"},
        {line_with(R"(,"extra":1)"), "error: 轮次表演协议错误。"},
        {R"({"text":"hi","emotion":"Calm","tone":"gentle","motion":"nod"})", "error: 轮次表演协议错误。"},
        {R"({"text":"hi","emotion":{"shy":null},"tone":"gentle","motion":"nod"})", "ok"},
        {R"({"text":"hi","emotion":{"shy":1},"tone":"gentle","motion":"nod"})", "error: 轮次表演协议错误。"},
        {R"({"text":"hi","tone":"gentle","motion":"nod"})", "error: 轮次表演协议错误。"},
        // A repeated member keeps its last value.
        {R"({"text":"hi","emotion":"bad","emotion":"sad","tone":"gentle","motion":"nod"})", "ok"},
        // Card.
        {line_with(R"(,"delivery":{"run":")" + std::string(kRun) + R"(","title":"T"})"), "ok card=T"},
        {line_with(R"(,"delivery":[")" + std::string(kRun) + R"(","T2"])"), "ok card=T2"},
        {line_with(R"(,"delivery":{"run":"abc","title":"T"})"), "error: 轮次小卡协议错误。"},
        {line_with(R"(,"delivery":null)"), "error: 轮次小卡协议错误。"},
        {line_with(R"(,"delivery":{"run":")" + std::string(kRun) + R"(","title":"T","x":1})"), "error: 轮次小卡协议错误。"},
        // Answer options.
        {line_with(R"(,"replies":[])"), "ok"},
        {line_with(R"(,"replies":["a","b","c"])"), "ok replies=3"},
        {line_with(R"(,"replies":["a","b","c","d"])"), "error: 轮次回答选项协议错误。"},
        {line_with(R"(,"replies":[")" + text_of(40) + q + "]"), "ok replies=1"},
        {line_with(R"(,"replies":[")" + text_of(41) + q + "]"), "error: 轮次回答选项协议错误。"},
        {line_with(R"(,"replies":["   "])"), "error: 轮次回答选项协议错误。"},
        {line_with(R"(,"replies":null)"), "error: 轮次回答选项协议错误。"},
        {line_with(R"(,"replies":[1])"), "error: 轮次回答选项协议错误。"},
        // Claim.
        {line_with(R"(,"claim":0)"), "ok"},
        {line_with(R"(,"claim":7)"), "ok claim=7"},
        {line_with(R"(,"claim":4294967295)"), "ok claim=4294967295"},
        {line_with(R"(,"claim":4294967296)"), "error: 轮次占领行协议错误。"},
        {line_with(R"(,"claim":-1)"), "error: 轮次占领行协议错误。"},
        {line_with(R"(,"claim":1.5)"), "error: 轮次占领行协议错误。"},
        {line_with(R"(,"claim":7.0)"), "error: 轮次占领行协议错误。"},
        {line_with(R"(,"claim":7e0)"), "error: 轮次占领行协议错误。"},
        {line_with(R"(,"claim":null)"), "error: 轮次占领行协议错误。"},
        {line_with(R"(,"claim":"7")"), "error: 轮次占领行协议错误。"},
        // The card is read before the options, the options before the claim.
        {line_with(R"(,"delivery":1,"replies":1,"claim":-1)"), "error: 轮次小卡协议错误。"},
        {line_with(R"(,"replies":1,"claim":-1)"), "error: 轮次回答选项协议错误。"},
        // Later.
        {line_with(R"(,"later":null)"), "ok"},
        {line_with(R"(,"later":{"kind":"pose","target":"   "})"), R"(ok later={"kind":"pose","target":"   "})"},
        {line_with(R"(,"later":["pose","sit"])"), R"(ok later={"kind":"pose","target":"sit"})"},
        {line_with(R"(,"later":{"kind":"pose","target":")" + text_of(81, "a") + R"("})"),
         "error: The later target must be 1-80 characters."},
        {line_with(R"(,"later":{"kind":"pose","target":""})"), "error: The later target must be 1-80 characters."},
        {line_with(R"(,"later":{"kind":"action","action":"wave"})"),
         R"(ok later={"action":"wave","kind":"action","text":null})"},
        {line_with(R"(,"later":["action","wave","bye"])"), R"(ok later={"action":"wave","kind":"action","text":"bye"})"},
        {line_with(R"(,"later":{"kind":"action","action":"wave","text":""})"),
         "error: The later line must be 1-2000 characters without control characters."},
        {line_with(R"(,"later":{"kind":"action","action":"wave","text":"a\u000bb"})"),
         "error: The later line must be 1-2000 characters without control characters."},
        {line_with(R"(,"later":{"kind":"action","action":" "})"), "error: The later action must be 1-300 characters."},
        {line_with(R"(,"later":{"kind":"action","action":")" + text_of(301, "a") + R"("})"),
         "error: The later action must be 1-300 characters."},
        {line_with(R"(,"later":{"kind":"action","action":"wave","target":"x"})"), "error: 轮次表演协议错误。"},
        {line_with(R"(,"later":{"kind":"jump"})"), "error: 轮次表演协议错误。"},
        {line_with(R"(,"later":{"target":"x"})"), "error: 轮次表演协议错误。"},
        {line_with(R"(,"later":["action","wave"])"), "error: 轮次表演协议错误。"},
        // The line's own checks.
        {R"({"text":")" + text_of(2000) + R"(","emotion":"calm","tone":"gentle","motion":"nod"})", "ok"},
        {R"({"text":")" + text_of(2001) + R"(","emotion":"calm","tone":"gentle","motion":"nod"})",
         "error: The line must be 1-2000 characters."},
        {R"({"text":" )" + text_of(2000) + R"( ","emotion":"calm","tone":"gentle","motion":"nod"})",
         "error: The line must be 1-2000 characters."},
        {R"({"text":"   ","emotion":"calm","tone":"gentle","motion":"nod"})", "error: The line must be 1-2000 characters."},
        {R"({"text":"a\tb\nc","emotion":"calm","tone":"gentle","motion":"nod"})", "ok"},
        {R"({"text":"a\u000bb","emotion":"calm","tone":"gentle","motion":"nod"})",
         "error: The line contains invalid control characters."},
        {R"({"text":"a\u0000b","emotion":"calm","tone":"gentle","motion":"nod"})",
         "error: The line contains invalid control characters."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.substr(0, 160));
        EXPECT_EQ(show_reply(read_reply_event(c.data)), c.want);
    }
}

TEST(ReplyEvent, KeepsOptionsAsSent) {
    auto r = read_reply_event(line_with(R"(,"replies":[" a ","b"])"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->replies, (std::vector<std::string>{" a ", "b"}));
    EXPECT_EQ(r->line.text, "hi");
    EXPECT_EQ(r->line.motion, Motion::nod);
}

TEST(OtherEvents, ReadOrFailWithTheirTexts) {
    const std::string id(kRun);
    struct Case { std::string_view kind; std::string data; std::string want; };
    const Case cases[] = {
        {"task", R"({"id":")" + id + R"(","x":1})", "ok: " + id},
        {"task", R"({"id":"bad","id":")" + id + R"("})", "ok: " + id},
        {"task", R"({"id":")" + std::string(32, 'A') + R"("})", "error: 轮次任务协议错误。"},
        {"task", R"({"id":5})", "error: 轮次任务协议错误。"},
        {"task", R"("x")", "error: 轮次任务协议错误。"},
        {"speech", R"({"audio":"QQ==","marks":[1,2.5],"extra":true})", "ok: QQ== [1.0,2.5]"},
        {"speech", R"({"audio":"QQ==","marks":null})", "ok: QQ== none"},
        {"speech", R"(["QQ==",[3]])", "ok: QQ== [3.0]"},
        {"speech", R"({"audio":"QQ==","audio":"QQ=="})", "error: 轮次朗读协议错误。"},
        {"speech", R"({"audio":"QQ==","marks":[1,"x"]})", "error: 轮次朗读协议错误。"},
        {"speech", R"({"marks":[]})", "error: 轮次朗读协议错误。"},
        {"speech", R"(["QQ=="])", "error: 轮次朗读协议错误。"},
        {"media", R"({"id":")" + id + R"(","kind":"video","status":"ready","more":1})", "ok"},
        {"media", R"([")" + id + R"(","image","done"])", "ok"},
        {"media", R"({"id":")" + id + R"(","kind":"audio","status":"ready"})", "error: 轮次媒体协议错误。"},
        {"media", R"({"id":")" + id + R"(","kind":"image","status":" "})", "error: 轮次媒体协议错误。"},
        {"media", R"({"id":"x","kind":"image","status":"ok"})", "error: 轮次媒体协议错误。"},
        {"error", R"({"error":"busy","detail":1})", "ok: busy"},
        {"error", R"(["busy"])", "ok: busy"},
        {"error", R"({"error":1})", "error: 轮次失败协议错误。"},
        {"error", R"({"error":"a","error":"b"})", "error: 轮次失败协议错误。"},
        {"error", "", "error: 轮次失败协议错误。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.data);
        std::string got;
        if (c.kind == "task") {
            auto r = read_task_event(c.data);
            got = r ? "ok: " + *r : "error: " + r.error();
        } else if (c.kind == "speech") {
            auto r = read_speech_event(c.data);
            got = !r ? "error: " + r.error()
                     : "ok: " + r->audio + " " + (r->marks ? json_io::write_compact(json(*r->marks)) : "none");
        } else if (c.kind == "media") {
            auto r = read_media_event(c.data);
            got = r ? "ok" : "error: " + r.error();
        } else {
            auto r = read_error_event(c.data);
            got = r ? "ok: " + *r : "error: " + r.error();
        }
        EXPECT_EQ(got, c.want);
    }
}

// The turn fails in its own words; the log keeps why the reader refused the
// data, and nothing when the data read and a check refused it.
TEST(RefusedEvents, KeepTheReadersReasonInTheLog) {
    const std::string id(kRun);
    struct Case { std::string_view kind; std::string data; std::string want; std::vector<std::string> logged; };
    const Case cases[] = {
        {"task", R"({"id":5})", "轮次任务协议错误。", {"turn_task: id: expected a string"}},
        {"task", R"({"id":"bad"})", "轮次任务协议错误。", {}},
        {"reply", "[1]", "轮次表演协议错误。", {"turn_reply: expected an object"}},
        {"reply", line_with(R"(,"extra":1)"), "轮次表演协议错误。", {"turn_reply: extra: not a member of this record"}},
        {"reply", line_with(R"(,"delivery":null)"), "轮次小卡协议错误。",
         {"turn_delivery: expected an object or an array of 2 fields"}},
        {"reply", line_with(R"(,"replies":[1])"), "轮次回答选项协议错误。",
         {"turn_replies: expected an array of strings"}},
        {"reply", line_with(R"(,"claim":1.5)"), "轮次占领行协议错误。",
         {"turn_claim: expected an integer from 0 to 4294967295"}},
        {"reply", line_with(R"(,"text":"")"), "The line must be 1-2000 characters.", {}},
        {"speech", R"({"marks":[]})", "轮次朗读协议错误。", {"turn_speech: audio: missing"}},
        {"media", R"({"id":")" + id + R"(","kind":1,"status":"ok"})", "轮次媒体协议错误。",
         {"turn_media: kind: expected a string"}},
        {"error", R"({"error":1})", "轮次失败协议错误。", {"turn_error: error: expected a string"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.data);
        const testing::ProcessLogTail tail;
        const auto error = [](const auto& read) { return read ? std::string() : read.error(); };
        std::string got;
        if (c.kind == "task") got = error(read_task_event(c.data));
        else if (c.kind == "reply") got = error(read_reply_event(c.data));
        else if (c.kind == "speech") got = error(read_speech_event(c.data));
        else if (c.kind == "media") got = error(read_media_event(c.data));
        else got = error(read_error_event(c.data));
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(tail.unreadable_json(), c.logged);
    }
}

TEST(WriteDelivery, NullOrRunThenTitle) {
    EXPECT_EQ(json_io::write_compact(write_delivery(std::nullopt)), "null");
    EXPECT_EQ(json_io::write_compact(write_delivery(Delivery{"r", "t"})), R"({"run":"r","title":"t"})");
}

}  // namespace
}  // namespace tulv::conversation::turn_events
