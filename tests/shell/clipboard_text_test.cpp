// The real shell's text clipboard, seen from outside the program: another X
// client (xclip) reads back what was copied. The loop turns while xclip
// asks: the program itself answers for its selection. One shell per
// process: this file's suite runs alone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "shell/config.h"
#include "shell/image_outputs_linux.h"
#include "shell/shell_linux.h"
#include "shell/gtk_loop.h"
#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

using namespace std::chrono_literals;

struct ReadBack {
    bool ok = false;
    std::string text;
};

// `xclip -o -selection clipboard`, its output whole once it exited.
ReadBack read_clipboard() {
    const char* argv[] = {"xclip", "-o", "-selection", "clipboard", nullptr};
    GPid pid = 0;
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid,
                                  nullptr, &out, nullptr, &error)) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return {};
    }
    std::optional<int> status;
    g_child_watch_add(pid, [](GPid child, gint code, gpointer data) {
        *static_cast<std::optional<int>*>(data) = code;
        g_spawn_close_pid(child);
    }, &status);
    std::string text;
    GIOChannel* channel = g_io_channel_unix_new(out);
    g_io_channel_set_encoding(channel, nullptr, nullptr);
    g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
    g_io_channel_set_close_on_unref(channel, TRUE);
    auto drain = [&] {
        char buffer[4096];
        gsize got = 0;
        while (g_io_channel_read_chars(channel, buffer, sizeof buffer, &got, nullptr) == G_IO_STATUS_NORMAL && got > 0)
            text.append(buffer, got);
    };
    const bool exited = testing::turn_loop_until([&] {
        drain();
        return status.has_value();
    }, 10s);
    drain();
    g_io_channel_unref(channel);
    EXPECT_TRUE(exited) << "xclip did not end";
    return {exited && g_spawn_check_wait_status(*status, nullptr), text};
}

TEST(ClipboardText, AnyTextComesBackWholeAndNoDisplayIsSaid) {
    // Before GTK opened its display: nothing to write to.
    const auto refused = image_outputs::put_clipboard_text("AB12CD34");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "无法写入剪贴板：没有可用的显示");

    auto context = config::generate_context(web_assets::embedded_asset_table());
    auto settings = shell_config(context, {"tulv"}, {});
    settings.application_id = "app.tulv.cliptest.p" + std::to_string(getpid());
    auto started = start_linux_shell(std::move(settings));
    ASSERT_TRUE(started.has_value()) << started.error();
    auto& shell = *started->shell;

    // Characters outside the first plane beside Chinese and ASCII, then an
    // empty text after a full one: the clipboard holds an empty text, not
    // the one before and not nothing (xclip fails on an unowned selection).
    const std::string texts[] = {"好友 AB12 CD34 😀𝄞", "x", ""};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(shell.put_clipboard_text(text));
        const auto back = read_clipboard();
        EXPECT_TRUE(back.ok);
        EXPECT_EQ(back.text, text);
    }
}

}  // namespace
}  // namespace tulv::shell
