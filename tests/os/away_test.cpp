// The presence check against real components: a screen saver played by the
// test on the session bus (its own connection and thread, answering
// `GetActive`), and a private Xvfb whose idle time xdotool resets. The lock
// beats recent input; with no screen saver on the bus the screen counts as
// unlocked, not as an error.
#include "os/away_linux.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "shell/private_display.h"
#include "support/session_bus.h"

namespace tulv::os {
namespace {

constexpr const char* kSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* kSaverXml = R"(<node><interface name="org.freedesktop.ScreenSaver">
  <method name="GetActive"><arg type="b" direction="out"/></method>
</interface></node>)";

// Owns the screen saver's name on a connection of its own, served by a
// thread of its own: the code under test calls synchronously on the shared
// session connection, which would wait on a reply this thread could not give.
class PlayedScreenSaver {
public:
    explicit PlayedScreenSaver(bool active) : active_(active) {
        GError* error = nullptr;
        g_main_context_push_thread_default(context_);
        connection_ = testing::new_session_bus_connection(&error);
        if (connection_) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kSaverXml, nullptr);
            static const GDBusInterfaceVTable vtable{&PlayedScreenSaver::answer, nullptr, nullptr, {}};
            registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/ScreenSaver",
                                                              node->interfaces[0], &vtable, this, nullptr, &error);
            g_dbus_node_info_unref(node);
            owned_ = bus_call("RequestName", g_variant_new("(su)", kSaverName, 4u /* do not queue */)) == 1;
        }
        if (error) error_ = error->message;
        g_clear_error(&error);
        g_main_context_pop_thread_default(context_);
        server_ = std::thread([this] { g_main_loop_run(loop_); });
    }
    ~PlayedScreenSaver() {
        // Released before the connection closes: once the bus has answered,
        // no call made after it can still reach this owner.
        if (owned_) bus_call("ReleaseName", g_variant_new("(s)", kSaverName));
        g_main_loop_quit(loop_);
        server_.join();
        if (connection_) {
            if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    PlayedScreenSaver(const PlayedScreenSaver&) = delete;
    PlayedScreenSaver& operator=(const PlayedScreenSaver&) = delete;

    bool owned() const { return owned_; }
    const std::string& error() const { return error_; }

private:
    static void answer(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                       GDBusMethodInvocation* invocation, gpointer self) {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(b)", static_cast<PlayedScreenSaver*>(self)->active_));
    }
    // The bus's own answer (a number) to a name request or release.
    guint32 bus_call(const char* method, GVariant* parameters) {
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return 0;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        return result;
    }

    gboolean active_;
    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
    bool owned_ = false;
    std::string error_;
    std::thread server_;
};

struct AwayCase {
    const char* name;
    std::optional<bool> saver_active;  // none: nobody owns the name
    bool quiet_past_limit;             // else the pointer moved just now
    const char* expected;
};

std::string away_reason_text(const std::optional<std::string>& reason) { return reason.value_or("present"); }

TEST(AwayOnRealComponents, ReadsTheLockAndTheIdleTime) {
    // The idle time is read on a connection opened on first use and kept
    // for the process, so the private display comes first and outlives it.
    static testing::PrivateDisplay server;
    testing::start_private_display(server, "640x480x24");

    const AwayCase cases[] = {
        {"locked after input", true, false, "screen_locked"},
        {"locked while quiet", true, true, "screen_locked"},
        {"unlocked after input", false, false, "present"},
        {"unlocked while quiet", false, true, "idle"},
        {"no screen saver, after input", std::nullopt, false, "present"},
        {"no screen saver, quiet", std::nullopt, true, "idle"},
    };
    int moves = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PlayedScreenSaver> saver;
        if (c.saver_active) {
            saver.emplace(*c.saver_active);
            ASSERT_TRUE(saver->owned()) << saver->error();
        }
        // Two places, so every move is one: a move to where the pointer is
        // already is no input.
        const std::string to = ++moves % 2 ? "10 20" : "30 40";
        ASSERT_EQ(std::system(("xdotool mousemove " + to).c_str()), 0);
        // The X server counts idle time on its own clock, so quiet past the
        // limit takes real time: after 1.3 s the idle time is past 1 s
        // however loaded the machine is (it only grows). Just after input
        // the limit is a minute, so that no stall of a loaded machine
        // between the move and the read can pass for quiet.
        std::chrono::seconds limit(60);
        if (c.quiet_past_limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));
            limit = std::chrono::seconds(1);
        }
        EXPECT_EQ(away_reason_text(linux_away_reason(limit)), c.expected);
    }
}

}  // namespace
}  // namespace tulv::os
