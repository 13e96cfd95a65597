#include "conversation/turn_request.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/record_json.h"

namespace tulv::conversation::turn_request {
namespace {

TurnRequest bare() {
    TurnRequest r;
    r.input = Summon{};
    r.moment.time = "2026-01-02T03:04:05+08:00";
    r.moment.time_zone = "Asia/Shanghai";
    r.locale = "zh-CN";
    return r;
}

std::string chars(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "é";
    return out;
}

constexpr std::string_view kMoment = R"("moment":{"time":"2026-01-02T03:04:05+08:00","timeZone":"Asia/Shanghai"})";

TEST(TurnRequestWriter, KeyOrderAndOmission) {
    const std::string head = R"({"input":{"kind":"summon"},)" + std::string(kMoment) + R"(,"appearance":{},"locale":"zh-CN",)";
    struct Case {
        std::string name;
        std::function<void(TurnRequest&)> change;
        std::string want;
    };
    const Case cases[] = {
        {"bare", [](TurnRequest&) {}, head + R"("reply":"text","speak":false,"bubbles":false})"},
        {"every flag and option",
         [](TurnRequest& r) {
             r.reply = ReplyMedium::video;
             r.speak = r.bubbles = r.thread = r.replies = r.entrance = true;
             r.task = "t1";
             r.friend_file = "f1";
             r.day_context = "2026-01-02";
         },
         head + R"("reply":"video","speak":true,"bubbles":true,"thread":true,"task":"t1","replies":true,)"
                R"("friendFile":"f1","entrance":true,"dayContext":"2026-01-02"})"},
        {"false flags are left out",
         [](TurnRequest& r) { r.thread = r.replies = r.entrance = false; },
         head + R"("reply":"text","speak":false,"bubbles":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = bare();
        c.change(r);
        EXPECT_EQ(write_turn_request(r), c.want);
    }
}

TEST(TurnRequestWriter, InputsAreTaggedByKind) {
    struct Case { TurnInput input; std::string want; };
    const Case cases[] = {
        {Said{"你好\n\"x\""}, R"({"kind":"said","text":"你好\n\"x\""})"},
        {Arrival{}, R"({"kind":"arrival"})"},
        {Summon{}, R"({"kind":"summon"})"},
        {Outreach{"why"}, R"({"kind":"outreach","outreach":"why"})"},
        {FriendFile{"d1"}, R"({"kind":"friend_file","delivery":"d1"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        auto r = bare();
        r.input = c.input;
        const auto body = write_turn_request(r);
        EXPECT_EQ(body.substr(0, body.find(",\"moment\"")), "{\"input\":" + c.want);
    }
}

TEST(TurnRequestWriter, MomentAndAppearanceMembers) {
    struct Case {
        std::string name;
        std::function<void(TurnRequest&)> change;
        std::string want_moment;
        std::string want_appearance = "{}";
    };
    const std::string base = R"({"time":"2026-01-02T03:04:05+08:00","timeZone":"Asia/Shanghai")";
    const Case cases[] = {
        {"everything",
         [](TurnRequest& r) {
             r.moment.foreground = Window{"Doc", "word.exe"};
             r.moment.now_playing = Track{"Song", "Band"};
             r.moment.today = R"({"activeMinutes":5,"apps":[{"app":"A","process":"a","minutes":5}]})";
             r.moment.recent = {{"A", 3}, {"B", 1}};
             r.moment.watching = true;
             r.moment.screen = "/9j/";
             r.appearance = {"f1", "sit", "wave"};
         },
         base + R"(,"foreground":{"title":"Doc","process":"word.exe"},"nowPlaying":{"title":"Song","artist":"Band"},)"
                R"("today":{"activeMinutes":5,"apps":[{"app":"A","process":"a","minutes":5}]},)"
                R"("recent":[{"app":"A","minutes":3},{"app":"B","minutes":1}],"watching":true,"screen":"/9j/"})",
         R"({"framing":"f1","pose":"sit","preparing":"wave"})"},
        {"watching false, empty recent and broken today are left out",
         [](TurnRequest& r) {
             r.moment.watching = false;
             r.moment.today = "{";
             r.appearance.pose = "sit";
         },
         base + "}", R"({"pose":"sit"})"},
        {"length cuts in scalar values",
         [](TurnRequest& r) {
             r.moment.foreground = Window{chars(1200), chars(261)};
             r.moment.now_playing = Track{chars(501), chars(500)};
             r.moment.recent = {{chars(81), 2}};
         },
         base + R"(,"foreground":{"title":")" + chars(1000) + R"(","process":")" + chars(260) +
             R"("},"nowPlaying":{"title":")" + chars(500) + R"(","artist":")" + chars(500) + R"("},"recent":[{"app":")" +
             chars(80) + R"(","minutes":2}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = bare();
        c.change(r);
        const auto body = write_turn_request(r);
        const auto m = body.find("\"moment\":") + 9;
        const auto a = body.find(",\"appearance\":");
        EXPECT_EQ(body.substr(m, a - m), c.want_moment);
        const auto l = body.find(",\"locale\"");
        EXPECT_EQ(body.substr(a + 14, l - a - 14), c.want_appearance);
    }
}

// What the service reads back is what was built, each kind of opener included.
TEST(TurnRequestWriter, WrittenBodiesReadBack) {
    const TurnInput inputs[] = {Said{"hi"}, Arrival{}, Summon{}, Outreach{"why"}, FriendFile{"d1"}};
    for (const auto& input : inputs) {
        auto r = bare();
        r.input = input;
        r.moment.foreground = Window{"Doc", "word.exe"};
        r.moment.today = R"({"activeMinutes":5,"apps":[]})";
        r.moment.recent = {{"A", 3}};
        r.appearance.pose = "sit";
        r.thread = true;
        r.task = "t1";
        const auto body = write_turn_request(r);
        SCOPED_TRACE(body);
        const auto read = record::read_json<TurnRequest>(body);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->input.index(), input.index());
        EXPECT_EQ(write_turn_request(*read), body);
    }
}

}  // namespace
}  // namespace tulv::conversation::turn_request
