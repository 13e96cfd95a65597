// A media player on the session bus for the now-playing tests: it owns
// `org.mpris.MediaPlayer2.<first argument>` and serves the MPRIS root and
// player interfaces' properties. It prints "ready" once it owns the name,
// then takes lines on its standard input: "play <title>|<artist>" plays that
// track (answered "playing"), "pause" pauses it ("paused"). The end of the
// input ends the program.
#include <gio/gio.h>

#include <string>

#include "support/stdin_lines.h"

namespace {

constexpr const char* kXml = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <property name="Identity" type="s" access="read"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="LoopStatus" type="s" access="read"/>
    <property name="Shuffle" type="b" access="read"/>
    <property name="Rate" type="d" access="read"/>
  </interface>
</node>)";

GMainLoop* g_loop = nullptr;
GDBusConnection* g_bus = nullptr;
std::string g_status = "Stopped";
std::string g_title;
std::string g_artist;

GVariant* metadata() {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path("/org/tulv/track/1"));
    if (!g_title.empty()) {
        g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(g_title.c_str()));
        const char* artists[] = {g_artist.c_str(), nullptr};
        g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
        g_variant_builder_add(&builder, "{sv}", "xesam:album", g_variant_new_string("Album"));
    }
    return g_variant_builder_end(&builder);
}

GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer) {
    const std::string p = name;
    if (p == "Identity") return g_variant_new_string("Fake player");
    if (p == "DesktopEntry") return g_variant_new_string("fake-player");
    if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
    if (p == "PlaybackStatus") return g_variant_new_string(g_status.c_str());
    if (p == "Metadata") return metadata();
    if (p == "Position") return g_variant_new_int64(0);
    if (p == "Volume" || p == "Rate") return g_variant_new_double(1.0);
    if (p == "LoopStatus") return g_variant_new_string("None");
    return g_variant_new_boolean(p != "CanQuit" && p != "CanRaise" && p != "HasTrackList" && p != "Shuffle");
}

void changed() {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "PlaybackStatus", g_variant_new_string(g_status.c_str()));
    g_variant_builder_add(&builder, "{sv}", "Metadata", metadata());
    g_dbus_connection_emit_signal(g_bus, nullptr, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", &builder, nullptr),
                                  nullptr);
    g_dbus_connection_flush_sync(g_bus, nullptr, nullptr);
}

void on_line(const std::string& line) {
    if (line.starts_with("play ")) {
        const auto track = line.substr(5);
        const auto bar = track.find('|');
        g_title = track.substr(0, bar);
        g_artist = bar == std::string::npos ? "" : track.substr(bar + 1);
        g_status = "Playing";
        changed();
        tulv::testing::say("playing");
    } else if (line == "pause") {
        g_status = "Paused";
        changed();
        tulv::testing::say("paused");
    }
}

void on_end() { g_main_loop_quit(g_loop); }

constexpr tulv::testing::StdinHandlers kHandlers{on_line, on_end};

}  // namespace

int main(int argc, char** argv) {
    const std::string name = std::string("org.mpris.MediaPlayer2.") + (argc > 1 ? argv[1] : "fake");
    GError* error = nullptr;
    g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!g_bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable{nullptr, property, nullptr, {}};
    for (int i = 0; i < 2; ++i)
        g_dbus_connection_register_object(g_bus, "/org/mpris/MediaPlayer2", node->interfaces[i], &vtable, nullptr,
                                          nullptr, nullptr);
    g_loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name_on_connection(
        g_bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, [](GDBusConnection*, const gchar*, gpointer) { tulv::testing::say("ready"); },
        [](GDBusConnection*, const gchar*, gpointer) { tulv::testing::say("name lost"); }, nullptr, nullptr);
    tulv::testing::watch_stdin_lines(kHandlers);
    g_main_loop_run(g_loop);
    g_dbus_node_info_unref(node);
    g_object_unref(g_bus);
    return 0;
}
