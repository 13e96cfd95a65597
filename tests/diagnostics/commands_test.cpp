#include "diagnostics/commands.h"

#include <gtest/gtest.h>

#include "commands/call.h"
#include "support/command_fixture.h"
#include "support/fake_command_calls.h"

namespace tulv::diagnostics {
namespace {

using tulv::testing::Commands;

TEST(TrackEvent, AnswersNullFromAnyWindowOnceTheArgumentsRead) {
    struct Case {
        std::string name;
        std::string label;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"pet", "pet", R"({"name":"login","params":{}})", "ok: null"},
        {"a numbered window", "capture-7", R"({"name":"message_sent","params":{"character":"c1"}})", "ok: null"},
        {"a label no list names", "settings", R"({"name":"login","params":{}})", "ok: null"},
        {"unknown name", "game", R"({"name":"page_view","params":{}})", "error: 未知的统计事件。"},
        {"bad parameters", "game", R"({"name":"login","params":{"session_id":1}})", "error: 统计事件的参数无效。"},
        {"params not an object", "game", R"({"name":"page_view","params":[1]})",
         "error: invalid args `params` for command `track_event`: invalid type: a sequence, expected a map"},
        {"params missing", "game", R"({"name":"login"})",
         "error: invalid args `params` for command `track_event`: command track_event missing required key params"},
        {"name not a string", "game", R"({"name":1,"params":{}})",
         "error: invalid args `name` for command `track_event`: invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Commands commands;
        EXPECT_EQ(commands.invoke(c.label, "track_event", c.body), c.want);
    }
}

TEST(TrackEvent, NeedsASignedInPlayerAndNoUpdateInstalling) {
    EXPECT_EQ(Commands(testing::gated_services(false)).invoke("login", "track_event", R"({"name":"login","params":{}})"),
              "error: 请先登录后再使用 Tulv。");
    EXPECT_EQ(Commands(testing::gated_services(true, true)).invoke("pet", "track_event", R"({"name":"login","params":{}})"),
              "error: 正在更新 Tulv，请稍候。");
}

}  // namespace
}  // namespace tulv::diagnostics
