#include "app/commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/state.h"
#include "support/command_fixture.h"

namespace tulv::app {
namespace {

using nlohmann::json;
using tulv::testing::Commands;

TEST(GetSnapshot, AnswersTheStateAsPublishedAndRefusesABrokenLock) {
    Commands c;
    ASSERT_TRUE(change_state(*c.f.app, [](app::AppSnapshot& s) { s.chatOpen = true; }));
    const auto first = c.invoke("capture-3", "get_snapshot");
    EXPECT_EQ(first, c.invoke("pet", "get_snapshot"));
    ASSERT_TRUE(first.starts_with("ok: ")) << first;
    const auto value = json::parse(first.substr(4));
    EXPECT_EQ(value["revision"], 1);
    EXPECT_EQ(value["chatOpen"], true);
    EXPECT_EQ(value, json::parse(serialize_app_snapshot(*c.f.app->core().state.lock().value())));

    try {
        auto held = c.f.app->core().state.lock().value();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(c.invoke("pet", "get_snapshot"), "error: 读取状态失败。");
}

}  // namespace
}  // namespace tulv::app
