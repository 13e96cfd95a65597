// The real shell's main loop: work posted from other threads runs on the
// main thread, `quit` ends `run`, and the exit handler runs exactly once.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "shell/config.h"
#include "shell/shell_linux.h"

namespace tulv::shell {
namespace {

TEST(ShellLoop, PostedWorkRunsOnMainAndExitIsDeliveredOnce) {
    auto context = shell::config::generate_context(shell::web_assets::embedded_asset_table());
    auto config = shell_config(context, {"tulv"}, {});
    config.application_id = "app.tulv.looptest.p" + std::to_string(getpid());
    auto started = start_linux_shell(std::move(config));
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(started->shell);
    auto& shell = *started->shell;
    EXPECT_STREQ(std::getenv("GDK_BACKEND"), "x11");
    EXPECT_FALSE(start_linux_shell(shell_config(context, {"tulv"}, {})).has_value());

    // The application icon is every window's default.
    GList* icons = gtk_window_get_default_icon_list();
    ASSERT_EQ(g_list_length(icons), 1u);
    EXPECT_EQ(gdk_pixbuf_get_width(GDK_PIXBUF(icons->data)), 16);
    g_list_free(icons);

    // The pet window as configured: created hidden.
    ASSERT_TRUE(shell.create_window(context.windows.front()).has_value());
    EXPECT_EQ(shell.is_visible("pet"), false);
    EXPECT_FALSE(shell.create_window(context.windows.front()).has_value());

    int exits = 0;
    shell.set_exit_handler([&] { ++exits; });
    const auto main_thread = std::this_thread::get_id();
    std::atomic<int> ran{0};
    bool on_main = true;
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i)
            shell.post_to_main([&] {
                on_main = on_main && std::this_thread::get_id() == main_thread;
                ++ran;
            });
        shell.post_to_main([&] { shell.quit(); });
    });
    EXPECT_EQ(shell.run(), 0);
    worker.join();
    EXPECT_EQ(ran.load(), 10);
    EXPECT_TRUE(on_main);
    EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace tulv::shell
