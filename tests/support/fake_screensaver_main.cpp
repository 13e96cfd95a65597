// A screen saver on the session bus for the attention tests. It owns
// `org.freedesktop.ScreenSaver` (or `org.gnome.ScreenSaver` with the argument
// "gnome") and answers `GetActive`; it prints "ready" once it owns the name,
// then takes lines on its standard input: "lock" and "unlock" change the
// answer and are acknowledged with "locked" and "unlocked". The end of the
// input ends the program.
#include <gio/gio.h>

#include <string>

#include "support/stdin_lines.h"

namespace {

bool g_active = false;
GMainLoop* g_loop = nullptr;

void answer(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
            GDBusMethodInvocation* invocation, gpointer) {
    if (std::string(method) == "GetActive")
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", g_active));
    else
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

void on_line(const std::string& line) {
    if (line == "lock") {
        g_active = true;
        tulv::testing::say("locked");
    } else if (line == "unlock") {
        g_active = false;
        tulv::testing::say("unlocked");
    }
}

void on_end() { g_main_loop_quit(g_loop); }

constexpr tulv::testing::StdinHandlers kHandlers{on_line, on_end};

}  // namespace

int main(int argc, char** argv) {
    const bool gnome = argc > 1 && std::string(argv[1]) == "gnome";
    const std::string name = gnome ? "org.gnome.ScreenSaver" : "org.freedesktop.ScreenSaver";
    const std::string path = gnome ? "/org/gnome/ScreenSaver" : "/org/freedesktop/ScreenSaver";
    const std::string xml = "<node><interface name='" + name +
                            "'><method name='GetActive'><arg type='b' direction='out'/></method></interface></node>";
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
    static const GDBusInterfaceVTable vtable{answer, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
    g_loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name_on_connection(
        bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer) { tulv::testing::say("ready"); },
        [](GDBusConnection*, const gchar*, gpointer) { tulv::testing::say("name lost"); }, nullptr, nullptr);
    tulv::testing::watch_stdin_lines(kHandlers);
    g_main_loop_run(g_loop);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    return 0;
}
