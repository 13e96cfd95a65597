#include "shell/notifications_linux.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <string>

#include "base/identity.h"
#include "base/threads.h"
#include "os/glib_ptr_linux.h"

namespace tulv::shell {
namespace {

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";

class LinuxNotifications final : public Notifications {
public:
    explicit LinuxNotifications(LinuxNotificationOptions options) : m_options(options) {
        if (!notify_is_initted()) notify_init(std::string(identity::kProductName).c_str());
        // Desktops that start their notification server on demand (D-Bus
        // activation) get it started now, in the background, so that `show`
        // finds it running instead of waiting for it to start.
        m_watch = g_bus_watch_name(G_BUS_TYPE_SESSION, kServerName, G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
                                   nullptr, nullptr, nullptr, nullptr);
    }

    ~LinuxNotifications() override { g_bus_unwatch_name(m_watch); }

    Result<> show(const Notification& notification) override {
        TRY(check_notification(notification));
        bool body_markup = TRY(server_reads_body_markup());
        glib::Text escaped;
        const char* body = notification.body.c_str();
        if (body_markup) {
            escaped.reset(g_markup_escape_text(body, -1));
            body = escaped.get();
        }
        glib::Ref<NotifyNotification> shown(
            notify_notification_new(notification.title.c_str(), body, nullptr));
        GError* raw_error = nullptr;
        // libnotify's own call has no deadline of ours; the server answered
        // the capability question just now, so it is alive.
        if (!notify_notification_show(shown.get(), &raw_error)) {
            glib::ErrorPtr error(raw_error);
            return fail(std::string("无法显示系统通知：") + (error ? error->message : "未知错误。"));
        }
        return {};
    }

private:
    // Asks the running server (never starting one: that could take long) for
    // its capabilities; whether it reads markup in bodies decides escaping.
    Result<bool> server_reads_body_markup() {
        GError* raw_error = nullptr;
        glib::Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
        if (!bus) {
            glib::ErrorPtr error(raw_error);
            return fail("无法显示系统通知：没有可用的会话总线。");
        }
        glib::Variant reply(g_dbus_connection_call_sync(
            bus.get(), kServerName, kServerPath, kServerName, "GetCapabilities", nullptr,
            G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
            static_cast<int>(m_options.server_deadline.count()), nullptr, &raw_error));
        if (!reply) {
            glib::ErrorPtr error(raw_error);
            return fail("无法显示系统通知：没有可用的通知服务。");
        }
        GVariantIter* caps = nullptr;
        g_variant_get(reply.get(), "(as)", &caps);
        bool markup = false;
        const gchar* cap = nullptr;
        while (g_variant_iter_loop(caps, "&s", &cap))
            if (g_strcmp0(cap, "body-markup") == 0) markup = true;
        g_variant_iter_free(caps);
        return markup;
    }

    LinuxNotificationOptions m_options;
    guint m_watch = 0;
};

}  // namespace

std::unique_ptr<Notifications> create_linux_notifications(LinuxNotificationOptions options) {
    return std::make_unique<LinuxNotifications>(options);
}

Result<> LinuxNotifier::notify(const Notification& notification) {
    threads::assert_main_thread("notification");
    if (!m_notifications) m_notifications = create_linux_notifications();
    return m_notifications->show(notification);
}

}  // namespace tulv::shell
