#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_shell.h"

namespace tulv::shell {
namespace {

using nlohmann::json;
using testing::FakeShell;
using testing::named_window;

std::string show(const std::optional<InvokeResult>& r) {
    if (!r) return "(no answer)";
    if (!*r) return "error: " + r->error();
    return "ok: " + (*r)->dump();
}

struct BridgeTest : ::testing::Test {
    BridgeTest() {
        bridge.attach();
        shell.create_window(named_window("pet"));
        shell.create_window(named_window("chat"));
        shell.create_window(named_window("game"));
        shell.windows.at("pet").position = {100, 50};
        shell.windows.at("pet").size = {540, 450};
    }
    FakeShell shell;
    Bridge bridge{shell, shell::config::permission_table()};
};

TEST_F(BridgeTest, ShellCommandsByLabel) {
    struct Case {
        std::string label;
        std::string command;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"pet", "plugin:app|version", "{}", R"(ok: "0.1.28")"},
        {"pet", "plugin:window|outer_position", "{}", R"(ok: {"x":100,"y":50})"},
        {"pet", "plugin:window|inner_size", "", R"(ok: {"height":450,"width":540})"},
        {"pet", "plugin:window|scale_factor", "{}", "ok: 1.0"},
        {"pet", "plugin:window|cursor_position", "{}", R"(ok: {"x":100,"y":100})"},
        {"pet", "plugin:event|listen", R"({"event":"app-state"})", "ok: null"},
        {"pet", "plugin:event|listen", "{}", "error: 缺少参数 event。"},
        {"pet", "plugin:event|listen", "[1]", "error: 命令参数必须是 JSON 对象。"},
        {"pet", "plugin:event|listen", "{bad", "error: 命令参数必须是 JSON 对象。"},
        {"chat", "plugin:window|start_dragging", "{}", "error: 窗口 chat 无权调用 plugin:window|start_dragging。"},
        {"game", "plugin:window|hide", "{}", "ok: null"},
        {"pet", "plugin:window|hide", "{}", "error: 窗口 pet 无权调用 plugin:window|hide。"},
        {"pet", "plugin:notification|notify", "{}", "error: 窗口 pet 无权调用 plugin:notification|notify。"},
        {"pet", "send_message", "{}", "error: 未知的命令：send_message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + c.command + " " + c.body);
        EXPECT_EQ(show(shell.invoke(c.label, c.command, c.body)), c.want);
    }
    EXPECT_FALSE(shell.windows.at("game").visible);
}

TEST_F(BridgeTest, MonitorQueries) {
    shell.monitor_list = {{"A", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0, false},
                          {"B", {1920, 0}, {2560, 1440}, {1920, 0}, {2560, 1400}, 2.0, true}};
    auto all = shell.invoke("pet", "plugin:window|available_monitors");
    ASSERT_TRUE(all && *all);
    EXPECT_EQ((**all).size(), 2u);
    EXPECT_EQ((**all)[1]["workArea"]["size"]["height"], 1400);
    EXPECT_EQ((**shell.invoke("pet", "plugin:window|primary_monitor"))["name"], "B");
    EXPECT_EQ((**shell.invoke("pet", "plugin:window|current_monitor"))["name"], "A");
    shell.windows.at("pet").position = {2000, 10};
    EXPECT_EQ((**shell.invoke("pet", "plugin:window|current_monitor"))["name"], "B");
    // Outside every monitor: the primary one.
    shell.windows.at("pet").position = {-5000, 10};
    EXPECT_EQ((**shell.invoke("pet", "plugin:window|current_monitor"))["name"], "B");
}

TEST_F(BridgeTest, EventsBetweenPagesGoThroughTheShell) {
    EXPECT_EQ(show(shell.invoke("pet", "plugin:event|emit_to",
                                R"({"target":"chat","event":"reply-heard","payload":{"words":3}})")),
              "ok: null");
    EXPECT_EQ(show(shell.invoke("pet", "plugin:event|emit", R"({"event":"drop-relay"})")), "ok: null");
    EXPECT_EQ(show(shell.invoke("pet", "plugin:event|emit_to", R"({"event":"x"})")), "error: 缺少参数 target。");
    ASSERT_EQ(shell.emitted.size(), 2u);
    EXPECT_EQ(shell.emitted[0].target, "chat");
    EXPECT_EQ(shell.emitted[0].event, "reply-heard");
    EXPECT_EQ(shell.emitted[0].payload, R"({"words":3})");
    EXPECT_FALSE(shell.emitted[1].target.has_value());
    EXPECT_EQ(shell.emitted[1].payload, "null");
}

TEST_F(BridgeTest, ProgramCommandsReachTheHandlerWithTheLabel) {
    std::vector<InvokeRequest> seen;
    InvokeReply held;
    bridge.set_command_handler([&](InvokeRequest request, InvokeReply reply) {
        seen.push_back(request);
        if (request.command == "later") {
            held = std::move(reply);
            return;
        }
        reply(json{{"from", request.label}});
    });
    EXPECT_EQ(show(shell.invoke("chat", "send_message", R"({"text":"hi"})")), R"(ok: {"from":"chat"})");
    EXPECT_EQ(show(shell.invoke("pet", "upload", "\x01\x02", BodyKind::bytes)), R"(ok: {"from":"pet"})");
    EXPECT_EQ(show(shell.invoke("pet", "later")), "(no answer)");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].body, R"({"text":"hi"})");
    EXPECT_EQ(seen[1].kind, BodyKind::bytes);
    EXPECT_EQ(seen[1].body, "\x01\x02");
    ASSERT_TRUE(held);
}

TEST_F(BridgeTest, ShellFailuresBecomeTheRejection) {
    shell.fail_next("begin_drag", "拖动失败。");
    EXPECT_EQ(show(shell.invoke("pet", "plugin:window|start_dragging")), "error: 拖动失败。");
    EXPECT_EQ(show(shell.invoke("pet", "plugin:window|start_dragging")), "ok: null");
    shell.windows.erase("pet");
    EXPECT_EQ(show(shell.invoke("pet", "plugin:window|outer_position")), "error: 找不到窗口 pet。");
}

}  // namespace
}  // namespace tulv::shell
