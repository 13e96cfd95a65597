#include "diagnostics/analytics.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "support/fake_http.h"
#include "support/test_helpers.h"

namespace tulv::diagnostics::analytics {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using Wall = std::chrono::system_clock;

// Clocks a test moves by hand: the monotonic one and the wall clock step
// together unless a test moves one alone.
struct HandClocks final : Clocks {
    Steady::time_point steady = Steady::time_point{} + 1000s;
    Wall::time_point wall_at = Wall::time_point{} + 1'700'000'000s;
    Steady::time_point monotonic() override { return steady; }
    Wall::time_point wall() override { return wall_at; }
    void advance(std::chrono::milliseconds by) {
        steady += by;
        wall_at += by;
    }
};

Task<Result<>> answer(Result<> outcome) { co_return outcome; }

// An outbox that keeps each body it is handed and fails the sends whose
// number (from 1) is listed.
struct RecordingOutbox final : Outbox {
    std::vector<json> bodies;
    std::vector<json> warnings;
    std::set<std::size_t> failing;
    Task<Result<>> post_analytics(json body) override {
        bodies.push_back(std::move(body));
        if (failing.contains(bodies.size())) return answer(fail("HTTP 500"));
        return answer({});
    }
    json analytics_user_properties() override { return user_properties("0.1.0", "12 (6.1.0)", std::nullopt); }
    void analytics_warning(std::string_view event, json data) override {
        warnings.push_back({{event, std::move(data)}});
    }
};

std::size_t index_of(const json& event) { return event["params"]["i"].get<std::size_t>(); }

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

json entries(int count) {
    json params = json::object();
    for (int i = 0; i < count; ++i) params["k" + std::to_string(i)] = i;
    return params;
}

TEST(PageEvent, TheNameListAndTheParameterRules) {
    const std::string unknown = "error: 未知的统计事件。";
    const std::string invalid = "error: 统计事件的参数无效。";
    struct Case {
        std::string name;
        std::string event;
        json params;
        std::string want;
    };
    const Case cases[] = {
        {"login, no parameters", "login", json::object(), "ok"},
        {"every kind of value", "message_sent",
         json{{"character", "c1"}, {"n", 3}, {"minus", -2}, {"ratio", 0.5}, {"first", true}}, "ok"},
        {"sign_up", "sign_up", json{{"method", "email"}}, "ok"},
        {"character_chosen", "character_chosen", json{{"character", "c1"}}, "ok"},
        {"a name outside the list", "page_view", json::object(), unknown},
        {"names compare exactly", "Login", json::object(), unknown},
        {"the name is checked first", "page_view", json{{"session_id", 1}}, unknown},
        {"20 entries", "login", entries(20), "ok"},
        {"21 entries", "login", entries(21), invalid},
        {"key with a hyphen", "login", json{{"item-id", 1}}, invalid},
        {"empty key", "login", json{{"", 1}}, invalid},
        {"key of 40 bytes", "login", json{{std::string(40, 'k'), 1}}, "ok"},
        {"key of 41 bytes", "login", json{{std::string(41, 'k'), 1}}, invalid},
        {"key beyond ASCII", "login", json{{"schlüssel", 1}}, invalid},
        {"letters, digits and underscores", "login", json{{"Item_ID_2", 1}}, "ok"},
        {"null value", "login", json{{"a", nullptr}}, invalid},
        {"array value", "login", json{{"a", json::array()}}, invalid},
        {"object value", "login", json{{"a", json::object()}}, invalid},
        {"100 characters of three bytes", "login", json{{"a", repeat("字", 100)}}, "ok"},
        {"101 characters", "login", json{{"a", std::string(101, 'x')}}, invalid},
        {"session_id", "login", json{{"session_id", 1}}, invalid},
        {"engagement_time_msec", "login", json{{"engagement_time_msec", 1}}, invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testing::show(check_page_event(c.event, c.params)), c.want);
    }
}

// Before the install id is known the newest 100 events wait; once it is
// known a send is due at once and goes out as four batches of 25, in order,
// with the id and the installation's properties.
TEST(AnalyticsQueue, EventsBeforeTheIdWaitThenGoOutInBatches) {
    HandClocks hand;
    Analytics analytics(hand);
    for (int i = 0; i < 150; ++i) EXPECT_FALSE(analytics.add_event("message_sent", json{{"i", i}}));
    EXPECT_EQ(analytics.queued(), 100u);
    EXPECT_FALSE(analytics.take_queue()) << "nothing goes out without the id";
    EXPECT_TRUE(analytics.set_client_id("id-1"));

    RecordingOutbox sent;
    testing::run_task(send_batches(analytics, sent));
    ASSERT_EQ(sent.bodies.size(), 4u);
    for (std::size_t b = 0; b < 4; ++b) {
        SCOPED_TRACE(b);
        const auto& body = sent.bodies[b];
        EXPECT_EQ(body["clientId"], "id-1");
        EXPECT_EQ(body["userProperties"], json({{"app_version", "0.1.0"}, {"locale", ""}, {"os", "Linux"},
                                                {"os_version", "12 (6.1.0)"}, {"platform", "desktop"}}));
        ASSERT_EQ(body["events"].size(), 25u);
        EXPECT_EQ(index_of(body["events"][0]), 50 + 25 * b);
        EXPECT_EQ(index_of(body["events"][24]), 74 + 25 * b);
    }
    EXPECT_EQ(analytics.queued(), 0u);
    EXPECT_TRUE(sent.warnings.empty());
}

// With the id known, 24 waiting events start no send; the 25th does.
TEST(AnalyticsQueue, TwentyFiveEventsStartASend) {
    HandClocks hand;
    Analytics analytics(hand);
    EXPECT_FALSE(analytics.set_client_id("id-1"));
    for (int i = 0; i < 24; ++i) EXPECT_FALSE(analytics.add_event("login", json::object())) << i;
    EXPECT_TRUE(analytics.add_event("login", json::object()));
}

// Each event carries the session and the foreground time since the previous
// event, which always replace what the caller put under those keys; a
// caller's value that is no object counts as no parameters.
TEST(AnalyticsQueue, EventsCarryTheirSessionAndForegroundTime) {
    HandClocks hand;
    Analytics analytics(hand);
    ASSERT_FALSE(analytics.set_client_id("id-1"));
    const std::uint64_t session = 1'700'000'000;
    EXPECT_EQ(analytics.session_id(), session);

    analytics.add_event("never_focused", json{{"session_id", 9}, {"engagement_time_msec", 9}, {"a", "b"}});
    analytics.focus_changed("pet", true);
    hand.advance(1500ms);
    // The focus moves from the pet to the chat: the chat gains it before the
    // pet loses it, so the foreground period goes on.
    EXPECT_FALSE(analytics.focus_changed("chat", true));
    EXPECT_FALSE(analytics.focus_changed("pet", false));
    hand.advance(500ms);
    analytics.add_event("first", json::array({1}));
    hand.advance(300ms);
    analytics.add_event("second", json::object());
    // The last focused window closes: the foreground period ends there and a
    // send is due; time in the background counts for nothing.
    hand.advance(200ms);
    EXPECT_TRUE(analytics.focus_changed("chat", false));
    hand.advance(60s);
    analytics.add_event("third", json::object());

    auto taken = analytics.take_queue();
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->events.size(), 4u);
    const auto& never = taken->events[0];
    EXPECT_EQ(never["name"], "never_focused");
    EXPECT_EQ(never["params"], json({{"a", "b"}, {"engagement_time_msec", 0}, {"session_id", session}}));
    EXPECT_EQ(never["timestampMicros"], std::uint64_t{1'700'000'000} * 1'000'000);
    EXPECT_EQ(taken->events[1]["params"], json({{"engagement_time_msec", 2000}, {"session_id", session}}));
    EXPECT_EQ(taken->events[2]["params"]["engagement_time_msec"], 300);
    EXPECT_EQ(taken->events[3]["params"]["engagement_time_msec"], 200);
}

// A new session starts when the program regains the focus after at least
// 30 minutes without any; a wall clock that went back counts as no time.
TEST(AnalyticsQueue, SessionsStartAfterThirtyMinutesAway) {
    struct Case {
        const char* name;
        std::chrono::milliseconds away;
        bool new_session;
    };
    const Case cases[] = {{"1799 s", 1799s, false},
                          {"1799.9 s", 1799900ms, false},
                          {"1800 s", 1800s, true},
                          {"clock went back", -5000s, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandClocks hand;
        Analytics analytics(hand);
        const auto first = analytics.session_id();
        analytics.focus_changed("pet", true);
        analytics.focus_changed("pet", false);
        hand.wall_at += c.away;
        analytics.focus_changed("pet", true);
        const auto now = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(hand.wall_at.time_since_epoch()).count());
        EXPECT_EQ(analytics.session_id(), c.new_session ? now : first);
    }
}

// A batch the service refuses is dropped and logged; the others still go.
TEST(AnalyticsQueue, AFailedBatchIsDroppedAndTheRestSent) {
    HandClocks hand;
    Analytics analytics(hand);
    for (int i = 0; i < 60; ++i) analytics.add_event("login", json{{"i", i}});
    analytics.set_client_id("id-1");
    RecordingOutbox sent;
    sent.failing = {2};
    testing::run_task(send_batches(analytics, sent));
    ASSERT_EQ(sent.bodies.size(), 3u);
    EXPECT_EQ(sent.bodies[2]["events"].size(), 10u);
    EXPECT_EQ(index_of(sent.bodies[2]["events"][0]), 50u);
    ASSERT_EQ(sent.warnings.size(), 1u);
    EXPECT_EQ(sent.warnings[0], json({{"analytics_batch_dropped", {{"error", "HTTP 500"}, {"events", 25}}}}));
    // Nothing is sent again.
    testing::run_task(send_batches(analytics, sent));
    EXPECT_EQ(sent.bodies.size(), 3u);
}

// Without an install id analytics goes off: waiting events are dropped,
// later ones discarded, and a later id changes nothing.
TEST(AnalyticsQueue, OffDropsEverything) {
    HandClocks hand;
    Analytics analytics(hand);
    for (int i = 0; i < 100; ++i) analytics.add_event("login", json::object());
    analytics.switch_off();
    EXPECT_EQ(analytics.queued(), 0u);
    EXPECT_FALSE(analytics.add_event("login", json::object()));
    EXPECT_FALSE(analytics.set_client_id("id-1"));
    EXPECT_EQ(analytics.queued(), 0u);
    EXPECT_FALSE(analytics.take_queue());
    EXPECT_TRUE(analytics.is_off());
}

TEST(InstallId, ReadOrMadeAndKept) {
    const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::string> kept_id;  // the id read, the file untouched
    };
    const Case cases[] = {
        {"no file", std::nullopt, std::nullopt},
        {"an empty id", R"({"clientId":""})", std::nullopt},
        {"not JSON", "{clientId", std::nullopt},
        {"a repeated key", R"({"clientId":"a","clientId":"b"})", std::nullopt},
        {"an id of another type", R"({"clientId":7})", std::nullopt},
        {"not an object", R"(["kept-id"])", std::nullopt},
        {"extra keys", R"({ "other": 1, "clientId": "kept-id" })", "kept-id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto file = dir.path() / "config/analytics.local.json";
        if (c.file) {
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << *c.file;
        }
        const auto id = install_client_id(dir.path());
        ASSERT_TRUE(id) << id.error();
        if (c.kept_id) {
            EXPECT_EQ(*id, *c.kept_id);
            EXPECT_EQ(testing::read_text(file), *c.file);
            continue;
        }
        EXPECT_TRUE(std::regex_match(*id, v4)) << *id;
        EXPECT_EQ(testing::read_text(file), R"({"clientId":")" + *id + R"("})");
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(install_client_id(dir.path()), Result<std::string>(*id)) << "the new id is read back";
    }
}

TEST(InstallId, AnUnsavableIdIsAFailure) {
    testing::TempDir dir;
    // "config" is a file: the id's folder cannot be made.
    std::ofstream(dir.path() / "config") << "x";
    EXPECT_EQ(testing::show(install_client_id(dir.path())), "error: 无法保存统计标识。");
}

TEST(OsVersion, TheReleaseAndTheKernel) {
    struct Case {
        const char* os_release;
        std::optional<std::string_view> kernel;
        const char* want;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n", "6.1.0-18-amd64", "12 (6.1.0-18-amd64)"},
        {"VERSION_ID=24.04\n", std::nullopt, "24.04"},
        {"VERSION_ID='39'\r\n", "6.8.5", "39 (6.8.5)"},
        {"ID=arch\nBUILD_ID=rolling\n", "6.9.1-arch1", "(6.9.1-arch1)"},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(os_version(c.os_release, c.kernel), c.want) << c.os_release;
}

}  // namespace
}  // namespace tulv::diagnostics::analytics
