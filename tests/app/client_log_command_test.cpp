#include "app/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "support/command_fixture.h"
#include "support/poll.h"
#include "support/test_helpers.h"
#include "log/logger.h"

namespace tulv::app {
namespace {

using nlohmann::json;
using tulv::testing::Commands;
using tulv::testing::read_lines;

TEST(LogClientEvent, ChecksWindowAndLimitsThenWritesOneEvent) {
    const std::string base = R"("module":"player","level":"warn")";
    const auto body = [&](std::string event, std::string extra = R"("data":{"a":1})") {
        return "{" + base + R"(,"event":)" + json(event).dump() + "," + extra + "}";
    };
    const std::string refused = "error: 无效的客户端日志。";
    const std::string zh33 = [] {
        std::string s;
        for (int i = 0; i < 33; ++i) s += "日";
        return s;
    }();
    struct Case {
        std::string name;
        std::string label;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"chat", "chat", body("clicked"), "ok: null"},
        {"pin window", "pin-3", body("clicked"), "ok: null"},
        {"entrance window", "entrance-9", body("clicked"), "ok: null"},
        {"unknown window", "settings", body("clicked"), refused},
        {"event of 100 bytes", "pet", body(std::string(100, 'e')), "ok: null"},
        {"event of 101 bytes", "pet", body(std::string(101, 'e')), refused},
        {"33 Chinese characters are 99 bytes", "pet", body(zh33), "ok: null"},
        {"34 Chinese characters are 102 bytes", "pet", body(zh33 + "日"), refused},
        {"empty event", "pet", body(""), "ok: null"},
        {"request id of 160 bytes", "pet", body("e", R"("data":1,"requestId":")" + std::string(160, 'r') + "\""),
         "ok: null"},
        {"request id of 161 bytes", "pet", body("e", R"("data":1,"requestId":")" + std::string(161, 'r') + "\""),
         refused},
        {"data of 32000 bytes", "pet", body("e", R"("data" :   ")" + std::string(31998, 'd') + "\""), "ok: null"},
        {"data of 32001 bytes", "pet", body("e", R"("data":")" + std::string(31999, 'd') + "\""), refused},
        // Names the pages send that the log also uploads.
        {"a page's hang report", "pet", body("perf.hang"), "ok: null"},
        {"a page's first frame", "pet", body("launch.first_frame"), "ok: null"},
        {"missing data", "pet", "{" + base + R"(,"event":"e"})",
         "error: invalid args `data` for command `log_client_event`: command log_client_event missing required key "
         "data"},
        {"level outside the list, from a refused window", "settings",
         R"({"module":"app","level":"debug","event":"e","data":1})",
         "error: invalid args `level` for command `log_client_event`: unknown variant `debug`, expected one of "
         "`info`, `warn`, `error`"},
        {"module as a one-key object", "pet", R"({"module":{"entrance":null},"level":"info","event":"e","data":1})",
         "ok: null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Commands commands;
        EXPECT_EQ(commands.invoke(c.label, "log_client_event", c.body), c.want);
        std::size_t written = 0;
        log::flush_log();
        for (const auto& module : {"app", "player", "entrance"}) {
            auto path = commands.f.root / "work/logs" / (std::string(module) + ".jsonl");
            if (std::filesystem::exists(path)) written += read_lines(path).size();
        }
        EXPECT_EQ(written, c.want == "ok: null" ? 1u : 0u);
    }
}

TEST(LogClientEvent, WritesTheDataWithTheWindowLabel) {
    Commands c;
    ASSERT_EQ(c.invoke("capture-12", "log_client_event",
                       R"({"module":"player","level":"error","event":"video_stalled","requestId":"req-1","data":null})"),
              "ok: null");
    ASSERT_EQ(c.invoke("chat", "log_client_event",
                       R"({"module":"player","level":"info","event":"opened","requestId":null,"data":[1, 2]})"),
              "ok: null");
    log::flush_log();
    const auto lines = read_lines(c.f.root / "work/logs/player.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    const auto first = json::parse(lines[0]);
    EXPECT_EQ(first["event"], "video_stalled");
    EXPECT_EQ(first["level"], "error");
    EXPECT_EQ(first["requestId"], "req-1");
    EXPECT_EQ(first["data"].dump(), R"({"detail":null,"window":"capture-12"})");
    const auto second = json::parse(lines[1]);
    EXPECT_EQ(second["requestId"], nullptr);
    EXPECT_EQ(second["data"].dump(), R"({"detail":[1,2],"window":"chat"})");
}

// The pet's player logs a clip that did not play: when it is her ambient
// clip, the copy in the cache is dropped and fetched once more (the playback
// record goes, so the ambient download starts again); any other report is
// only a log line.
TEST(LogClientEvent, HerAmbientClipThatDidNotPlayIsFetchedAgainOnce) {
    const std::string clip = "0193c0de0b0170008000000000000101";
    struct Case {
        std::string name;
        std::string label;
        std::string event;
        std::string request_id;
        bool fetched_again;
    };
    const Case cases[] = {
        {"her clip did not load", "pet", "load_failed", clip, true},
        {"her clip failed while playing", "pet", "media_error", clip, true},
        {"from another window", "chat", "load_failed", clip, false},
        {"another clip", "pet", "load_failed", std::string(32, 'a'), false},
        {"another event", "pet", "canplay", clip, false},
    };
    const auto refetches = [](Commands& c, std::string_view event) {
        log::flush_log();
        std::vector<std::string> ids;
        const auto path = c.f.root / "work/logs/player.jsonl";
        if (!std::filesystem::exists(path)) return ids;
        for (const auto& line : read_lines(path)) {
            const auto record = json::parse(line);
            if (record.value("event", "") == event) ids.push_back(record.value("requestId", ""));
        }
        return ids;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Commands commands;
        ASSERT_TRUE(core::change_state(commands.f.app->core(), [&](core::AppSnapshot& s) {
            s.playback = core::Playback{{}, "rain", {clip, "idle", "tulv-media://object/" + clip, true}, std::nullopt};
        }));
        const std::string body = R"({"module":"player","level":"error","event":")" + c.event + R"(","requestId":")" +
                                 c.request_id + R"(","data":{}})";
        EXPECT_EQ(commands.invoke(c.label, "log_client_event", body), "ok: null");
        EXPECT_EQ(refetches(commands, "damaged_media_refetch"),
                  c.fetched_again ? std::vector<std::string>{clip} : std::vector<std::string>{});
        const auto record_gone = [&] { return !core::read_state(commands.f.app->core()).value().playback; };
        if (c.fetched_again) {
            EXPECT_TRUE(tulv::testing::wait_until(record_gone, std::chrono::seconds(10)));
            // Once in a run: a second report is only logged.
            ASSERT_TRUE(core::change_state(commands.f.app->core(), [&](core::AppSnapshot& s) {
                s.playback = core::Playback{{}, "rain", {clip, "idle", "tulv-media://object/" + clip, true}, std::nullopt};
            }));
            EXPECT_EQ(commands.invoke(c.label, "log_client_event", body), "ok: null");
            EXPECT_EQ(refetches(commands, "damaged_media_refetch").size(), 1u);
            EXPECT_EQ(refetches(commands, "damaged_media_not_refetched"), std::vector<std::string>{clip});
        } else {
            EXPECT_FALSE(record_gone());
        }
    }
}

}  // namespace
}  // namespace tulv::app
