// The real shell's text clipboard, seen from outside the program: another X
// client (xclip) reads back what was copied, and a clipboard manager (a
// thread of this test on an X connection of its own) is handed the last
// text when the program stores its clipboard at exit. The loop turns while
// they ask: the program itself answers for its selection. One shell per
// process: this file's suite runs alone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>

#include <atomic>
#include <climits>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "shell/config.h"
#include "shell/image_outputs_linux.h"
#include "shell/shell_linux.h"
#include "shell/gtk_loop.h"
#include "support/test_helpers.h"

#include "support/xlib.h"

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

// A clipboard manager as the desktop runs one: it owns CLIPBOARD_MANAGER,
// and when a program asks it to save its clipboard (SAVE_TARGETS) it reads
// the clipboard's text before it answers. `saved` gets that text, or none
// when the program never asked.
class ClipboardManager {
public:
    ClipboardManager() {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_manager = XInternAtom(m_display, "CLIPBOARD_MANAGER", False);
        XSetSelectionOwner(m_display, m_manager, m_window, CurrentTime);
        m_owned = XGetSelectionOwner(m_display, m_manager) == m_window;
        if (m_owned) m_thread = std::thread([this] { serve(); });
    }
    ~ClipboardManager() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_display) XCloseDisplay(m_display);
    }
    bool ready() const { return m_owned; }
    std::future<std::optional<std::string>> saved() { return m_saved.get_future(); }

private:
    // The next event, or none once the test is over.
    bool next(XEvent& event) {
        while (!m_stop) {
            if (XPending(m_display)) {
                XNextEvent(m_display, &event);
                return true;
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&fd, 1, 100);
        }
        return false;
    }

    void serve() {
        const Atom save = XInternAtom(m_display, "SAVE_TARGETS", False);
        const Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        const Atom into = XInternAtom(m_display, "TULV_SAVED", False);
        XEvent event;
        while (next(event)) {
            if (event.type != SelectionRequest || event.xselectionrequest.target != save) continue;
            const XSelectionRequestEvent asked = event.xselectionrequest;
            XConvertSelection(m_display, clipboard, utf8, into, m_window, CurrentTime);
            std::optional<std::string> text;
            while (next(event)) {
                if (event.type != SelectionNotify) continue;
                if (event.xselection.property == into) {
                    Atom type = 0;
                    int format = 0;
                    unsigned long count = 0, after = 0;
                    unsigned char* data = nullptr;
                    if (XGetWindowProperty(m_display, m_window, into, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                                           &format, &count, &after, &data) == Success) {
                        text = std::string(reinterpret_cast<char*>(data), count);
                        XFree(data);
                    }
                }
                break;
            }
            // Known before the program hears the answer it waits for.
            m_saved.set_value(std::move(text));
            XEvent answer{};
            answer.xselection.type = SelectionNotify;
            answer.xselection.requestor = asked.requestor;
            answer.xselection.selection = asked.selection;
            answer.xselection.target = asked.target;
            answer.xselection.property = asked.property;
            answer.xselection.time = asked.time;
            XSendEvent(m_display, asked.requestor, False, NoEventMask, &answer);
            XFlush(m_display);
            return;
        }
        m_saved.set_value(std::nullopt);
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    Atom m_manager = 0;
    bool m_owned = false;
    std::atomic<bool> m_stop{false};
    std::promise<std::optional<std::string>> m_saved;
    std::thread m_thread;
};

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

    // At exit the last text goes to the clipboard manager; GTK waits for its
    // answer while it reads.
    const std::string last = "留给剪贴板管理器 𝄞";
    ASSERT_TRUE(shell.put_clipboard_text(last));
    ClipboardManager manager;
    ASSERT_TRUE(manager.ready());
    auto saved = manager.saved();
    image_outputs::store_clipboard();
    ASSERT_EQ(saved.wait_for(0s), std::future_status::ready) << "the program never asked the manager to save";
    EXPECT_EQ(saved.get(), std::optional<std::string>(last));
}

}  // namespace
}  // namespace tulv::shell
