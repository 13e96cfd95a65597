#include "desktop/now_playing_linux.h"

#include <gio/gio.h>
#include <playerctl/playerctl.h>

#include <memory>
#include <optional>
#include <string>

#include "desktop/now_playing.h"
#include "desktop/sound_check.h"

namespace tulv::desktop {
namespace {

std::string take_text(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::string error_text(GError* error) {
    std::string out = error && error->message ? error->message : "MPRIS";
    g_clear_error(&error);
    return out;
}

struct PlayerUnref {
    void operator()(PlayerctlPlayer* player) const { g_object_unref(player); }
};

// One player; none when it has no title (or it went away while we asked).
Result<std::optional<core::NowPlaying>> read_player(PlayerctlPlayerName* name) {
    GError* error = nullptr;
    std::unique_ptr<PlayerctlPlayer, PlayerUnref> player(playerctl_player_new_from_name(name, &error));
    if (!player) return fail(error_text(error));
    core::NowPlaying session;
    session.application = name->instance ? name->instance : "";
    session.title = take_text(playerctl_player_get_title(player.get(), &error));
    if (error) return fail(error_text(error));
    if (session.title.empty()) return std::optional<core::NowPlaying>{};
    PlayerctlPlaybackStatus status = PLAYERCTL_PLAYBACK_STATUS_STOPPED;
    g_object_get(player.get(), "playback-status", &status, nullptr);
    session.playing = status == PLAYERCTL_PLAYBACK_STATUS_PLAYING;
    session.artist = take_text(playerctl_player_get_artist(player.get(), &error));
    g_clear_error(&error);
    session.album = take_text(playerctl_player_get_album(player.get(), &error));
    g_clear_error(&error);
    return std::optional<core::NowPlaying>{std::move(session)};
}

constexpr gint kOwnerQueryLimitMs = 1000;

// The process that owns the player's bus name; none when the bus cannot say
// (the name went away, the bus is unreachable).
std::optional<std::int64_t> owner_pid(const PlayerctlPlayerName* name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return std::nullopt;
    const std::string bus_name = std::string("org.mpris.MediaPlayer2.") + (name->instance ? name->instance : "");
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        g_variant_new("(s)", bus_name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kOwnerQueryLimitMs,
        nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    if (pid == 0) return std::nullopt;
    return std::int64_t{pid};
}

}  // namespace

Result<std::vector<core::NowPlaying>> read_mpris_sessions() { return read_mpris_sessions_except(sound_check::is_own_process); }

Result<std::vector<core::NowPlaying>> read_mpris_sessions_except(const std::function<bool(std::int64_t pid)>& ours) {
    GError* error = nullptr;
    GList* names = playerctl_list_players(&error);
    if (error) {
        g_list_free_full(names, reinterpret_cast<GDestroyNotify>(playerctl_player_name_free));
        return fail(error_text(error));
    }
    std::vector<core::NowPlaying> sessions;
    Result<> outcome;
    std::size_t seen = 0;
    for (GList* item = names; item && seen < now_playing::kMaxSessions && outcome; item = item->next, ++seen) {
        auto* name = static_cast<PlayerctlPlayerName*>(item->data);
        // Only the session bus's players: the same player may be listed for
        // the system bus too.
        if (name->source != PLAYERCTL_SOURCE_DBUS_SESSION) continue;
        if (const auto pid = owner_pid(name); pid && ours(*pid)) continue;
        auto session = read_player(name);
        if (!session)
            outcome = std::unexpected(std::move(session).error());
        else if (*session)
            sessions.push_back(std::move(**session));
    }
    g_list_free_full(names, reinterpret_cast<GDestroyNotify>(playerctl_player_name_free));
    if (!outcome) return std::unexpected(std::move(outcome).error());
    return sessions;
}

}  // namespace tulv::desktop
