#include "shell/notifications.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/notifications_linux.h"
#include "support/fake_notifications.h"
#include "support/test_helpers.h"

#include <gio/gio.h>

namespace tulv::shell {
namespace {

using testing::show;

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

constexpr const char* kIntrospection = R"(
<node>
  <interface name='org.freedesktop.Notifications'>
    <method name='GetCapabilities'><arg type='as' direction='out'/></method>
    <method name='Notify'>
      <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>
    </method>
    <method name='CloseNotification'><arg type='u' direction='in'/></method>
    <method name='GetServerInformation'>
      <arg type='s' direction='out'/><arg type='s' direction='out'/>
      <arg type='s' direction='out'/><arg type='s' direction='out'/>
    </method>
    <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>
    <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>
  </interface>
</node>)";

struct Sent {
    std::string app_name;
    std::string summary;
    std::string body;
};

enum class Answers { yes, never };

bool name_has_owner(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean owned = TRUE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// The program's main loop runs all the time, so libnotify's proxy learns of a
// new server owner at once; the test's main thread catches up by hand: a round
// trip on the shared connection queues every signal received before it, and
// the loop then dispatches them.
void catch_up_with_bus() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    name_has_owner(bus);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_object_unref(bus);
}

// A notification server on the session bus, on its own thread and connection
// so that the main thread's blocking calls reach it as they would a real one.
class FakeNotificationServer {
public:
    FakeNotificationServer(std::vector<std::string> capabilities, Answers answers)
        : m_capabilities(std::move(capabilities)), m_answers(answers) {
        m_thread = std::thread([this] { run(); });
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_state != State::starting; });
        lock.unlock();
        catch_up_with_bus();
    }

    ~FakeNotificationServer() {
        if (m_loop) g_main_loop_quit(m_loop);
        m_thread.join();
        wait_until_name_released();
        catch_up_with_bus();
    }

    bool owns_name() {
        std::lock_guard lock(m_mutex);
        return m_state == State::serving;
    }

    std::vector<Sent> sent() {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }

private:
    enum class State { starting, serving, failed };

    void run() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        GDBusConnection* connection = address ? g_dbus_connection_new_for_address_sync(
            address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error) : nullptr;
        g_free(address);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable{&FakeNotificationServer::on_call, nullptr, nullptr, {}};
        guint registration = connection ? g_dbus_connection_register_object(
            connection, kPath, node->interfaces[0], &vtable, this, nullptr, &error) : 0;
        bool owned = false;
        if (registration) {
            // Allow replacement, replace, do not queue: a server of the
            // previous test that the bus has not yet let go of is replaced.
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", kName, 7u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            if (reply) {
                guint32 result = 0;
                g_variant_get(reply, "(u)", &result);
                owned = result == 1;
                g_variant_unref(reply);
            }
        }
        if (error) g_error_free(error);
        {
            std::lock_guard lock(m_mutex);
            m_loop = g_main_loop_new(context, FALSE);
            m_state = owned ? State::serving : State::failed;
        }
        m_changed.notify_all();
        if (owned) g_main_loop_run(m_loop);

        for (auto* held : m_held)
            g_dbus_method_invocation_return_dbus_error(held, "org.freedesktop.DBus.Error.Failed", "stopped");
        if (registration) g_dbus_connection_unregister_object(connection, registration);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_dbus_node_info_unref(node);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeNotificationServer*>(data);
        std::string_view name = method;
        if (self->m_answers == Answers::never) {
            self->m_held.push_back(invocation);  // answered with an error when the server stops
        } else if (name == "GetCapabilities") {
            GVariantBuilder caps;
            g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
            for (const auto& c : self->m_capabilities) g_variant_builder_add(&caps, "s", c.c_str());
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
        } else if (name == "Notify") {
            const gchar *app = nullptr, *summary = nullptr, *body = nullptr;
            g_variant_get_child(parameters, 0, "&s", &app);
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            std::lock_guard lock(self->m_mutex);
            self->m_sent.push_back({app, summary, body});
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", guint32(self->m_sent.size())));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "fake", "tulv-tests", "1.0", "1.2"));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    static void wait_until_name_released() {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (name_has_owner(bus) && std::chrono::steady_clock::now() < deadline) usleep(5000);
        g_object_unref(bus);
    }

    std::vector<std::string> m_capabilities;
    Answers m_answers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::starting;
    GMainLoop* m_loop = nullptr;
    std::vector<Sent> m_sent;
    std::vector<GDBusMethodInvocation*> m_held;  // server thread only
    std::thread m_thread;
};

class SessionBusNotifications : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs a session bus: run under dbus-run-session";
    }
};

TEST_F(SessionBusNotifications, EscapesTheBodyForServersThatReadMarkup) {
    FakeNotificationServer server({"body", "body-markup"}, Answers::yes);
    ASSERT_TRUE(server.owns_name());
    auto notifications = create_linux_notifications();
    ASSERT_EQ(show(notifications->show({"A & <B>", "x < y & <b>z</b> 文件"})), "ok");
    auto sent = server.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].app_name, "Tulv");
    EXPECT_EQ(sent[0].summary, "A & <B>");  // the title is never read as markup
    EXPECT_EQ(sent[0].body, "x &lt; y &amp; &lt;b&gt;z&lt;/b&gt; 文件");
}

TEST_F(SessionBusNotifications, LeavesThePlainBodyForServersWithoutMarkup) {
    FakeNotificationServer server({"body"}, Answers::yes);
    ASSERT_TRUE(server.owns_name());
    auto notifications = create_linux_notifications();
    ASSERT_EQ(show(notifications->show({"收到文件", "a & <b>"})), "ok");
    auto sent = server.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, "a & <b>");
}

TEST_F(SessionBusNotifications, NoServerIsAnError) {
    auto notifications = create_linux_notifications();
    EXPECT_EQ(show(notifications->show({"标题", "正文"})), "error: 无法显示系统通知：没有可用的通知服务。");
}

TEST_F(SessionBusNotifications, ServerThatNeverAnswersIsAnErrorAfterTheDeadline) {
    FakeNotificationServer server({"body"}, Answers::never);
    ASSERT_TRUE(server.owns_name());
    auto notifications = create_linux_notifications({.server_deadline = std::chrono::milliseconds(200)});
    EXPECT_EQ(show(notifications->show({"标题", "正文"})), "error: 无法显示系统通知：没有可用的通知服务。");
    EXPECT_TRUE(server.sent().empty());
}

TEST_F(SessionBusNotifications, RefusesTextsThatCannotCrossTheBus) {
    FakeNotificationServer server({"body"}, Answers::yes);
    ASSERT_TRUE(server.owns_name());
    auto notifications = create_linux_notifications();
    struct Case {
        std::string title;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"", "正文", "error: 通知的标题不能为空。"},
        {std::string("a\0b", 3), "正文", "error: 通知的文字含有无效字符。"},
        {"标题", "\xff\xfe", "error: 通知的文字含有无效字符。"},
        {"标题", "", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(show(notifications->show({c.title, c.body})), c.want);
    }
    EXPECT_EQ(server.sent().size(), 1u);
}

TEST(FakeNotifications, RecordsAndFailsOnDemand) {
    testing::FakeNotifications fake;
    EXPECT_EQ(show(fake.show({"a", "b"})), "ok");
    fake.fail_with("无法显示系统通知：没有可用的通知服务。");
    EXPECT_EQ(show(fake.show({"c", "d"})), "error: 无法显示系统通知：没有可用的通知服务。");
    fake.recover();
    EXPECT_EQ(show(fake.show({"", "d"})), "error: 通知的标题不能为空。");
    ASSERT_EQ(fake.shown().size(), 1u);
    EXPECT_EQ(fake.shown()[0].title, "a");
}

}  // namespace
}  // namespace tulv::shell
