#include "support/fake_shell.h"

#include <gtest/gtest.h>

namespace tulv::testing {
namespace {

TEST(FakeShell, RecordsCallsFailsOnDemandAndEndsItsLoopOnce) {
    FakeShell shell;
    int exits = 0;
    shell.set_exit_handler([&] { ++exits; });
    ASSERT_TRUE(shell.create_window(named_window("pet", false)).has_value());
    EXPECT_FALSE(shell.create_window(named_window("pet")).has_value());
    shell.fail_next("show", "显示失败。");
    EXPECT_EQ(shell.show("pet").error(), "显示失败。");
    EXPECT_TRUE(shell.show("pet").has_value());
    EXPECT_TRUE(shell.windows.at("pet").visible);
    shell.fail_next("hide", "隐藏失败。", true);
    EXPECT_FALSE(shell.hide("pet").has_value());
    EXPECT_FALSE(shell.hide("pet").has_value());
    shell.clear_failures();
    EXPECT_TRUE(shell.hide("pet").has_value());

    std::vector<int> order;
    shell.post_to_main([&] { order.push_back(1); });
    shell.post_to_main([&] {
        order.push_back(2);
        shell.quit();
    });
    EXPECT_EQ(shell.run(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"create_window pet", "create_window pet", "show pet", "show pet",
                                                     "hide pet", "hide pet", "hide pet", "run", "quit"}));
}

TEST(FakeShell, PreventedCloseKeepsTheWindow) {
    FakeShell shell;
    shell.create_window(named_window("chat"));
    shell.set_window_event_handler([](shell::WindowEvent& e) { e.prevent_close = true; });
    shell::WindowEvent request;
    request.kind = shell::WindowEventKind::close_requested;
    request.label = "chat";
    shell.fire_window_event(request);
    EXPECT_TRUE(shell.windows.contains("chat"));
}

}  // namespace
}  // namespace tulv::testing
