#include "os/away_linux.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gio/gio.h>

#include <memory>
#include <mutex>

#include "os/away.h"
#include "os/glib_ptr_linux.h"
#include "os/x_errors_linux.h"

namespace tulv::os {
namespace {

constexpr int kBusTimeoutMs = 250;

std::optional<std::chrono::milliseconds> x_idle_time() {
    static std::mutex mutex;
    static x_errors::DisplayPtr display;
    std::lock_guard lock(mutex);
    if (!display) display.reset(XOpenDisplay(nullptr));
    if (!display) return std::nullopt;
    int event_base = 0;
    int error_base = 0;
    if (!XScreenSaverQueryExtension(display.get(), &event_base, &error_base)) return std::nullopt;
    std::unique_ptr<XScreenSaverInfo, decltype(&XFree)> info(XScreenSaverAllocInfo(), &XFree);
    if (!info || !XScreenSaverQueryInfo(display.get(), DefaultRootWindow(display.get()), info.get()))
        return std::nullopt;
    return std::chrono::milliseconds(info->idle);
}

// One boolean out of a bus call's reply, unwrapping a variant.
std::optional<bool> call_for_bool(GBusType bus_type, const char* name, const char* path, const char* interface,
                                  const char* method, GVariant* parameters, bool* timed_out = nullptr) {
    GError* error = nullptr;
    glib::Ref<GDBusConnection> bus(g_bus_get_sync(bus_type, nullptr, &error));
    if (!bus) {
        g_clear_error(&error);
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), name, path, interface, method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, &error);
    if (!reply) {
        if (timed_out && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) *timed_out = true;
        g_clear_error(&error);
        return std::nullopt;
    }
    std::optional<bool> value;
    GVariant* child = g_variant_get_child_value(reply, 0);
    GVariant* inner = g_variant_is_of_type(child, G_VARIANT_TYPE_VARIANT) ? g_variant_get_variant(child) : g_variant_ref(child);
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) value = g_variant_get_boolean(inner) != FALSE;
    g_variant_unref(inner);
    g_variant_unref(child);
    g_variant_unref(reply);
    return value;
}

// Any of the three answering true is a locked screen; none answering is an
// unlocked one. Each is asked, since a desktop may run one without the
// others (logind knows only when the locker tells it).
std::optional<bool> screen_locked(bool* timed_out = nullptr) {
    std::optional<bool> locked;
    const auto ask = [&locked](std::optional<bool> answer) {
        if (answer) locked = locked.value_or(false) || *answer;
    };
    ask(call_for_bool(G_BUS_TYPE_SESSION, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                      "org.freedesktop.ScreenSaver", "GetActive", nullptr, timed_out));
    if (locked.value_or(false)) return locked;
    ask(call_for_bool(G_BUS_TYPE_SESSION, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver",
                      "GetActive", nullptr, timed_out));
    if (locked.value_or(false)) return locked;
    ask(call_for_bool(G_BUS_TYPE_SYSTEM, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                      "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), timed_out));
    return locked;
}

}  // namespace

LinuxPresence read_linux_presence() {
    bool timed_out = false;
    const bool locked = screen_locked(&timed_out).value_or(false);
    return {x_idle_time(), locked, !locked && timed_out};
}

std::optional<std::string> linux_away_reason(std::chrono::seconds idle_limit) {
    return away_reason_of(screen_locked(), x_idle_time(), idle_limit);
}

AwayCheck& linux_away_check() {
    class LinuxAwayCheck final : public AwayCheck {
    public:
        std::optional<std::string> away_reason(std::chrono::seconds idle_limit) override {
            return linux_away_reason(idle_limit);
        }
    };
    static LinuxAwayCheck check;
    return check;
}

}  // namespace tulv::os
