#include "settings/player_settings_commands.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>
#include <vector>

#include "os/autostart.h"
#include "shell/shortcuts.h"
#include "settings/coalesced_write.h"
#include "settings/shortcut_text.h"

namespace tulv::settings::player_settings {

Result<PlayerSettings> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                                     std::type_identity<PlayerSettings>) {
    auto value = commands::read_argument(p, command, key, std::type_identity<nlohmann::json>{});
    if (!value) return std::unexpected(std::move(value).error());
    auto settings = player_settings_from_value(*value);
    if (!settings) return std::unexpected(commands::invalid_args(key, command, settings.error()));
    return std::move(*settings);
}

}  // namespace tulv::settings::player_settings

namespace tulv::settings::player_settings_commands {
namespace {

using settings::player_settings::PlayerSettings;
using shell::Shortcut;

// One save at a time: the lock is taken before the settings lock and held
// until the new record is in force.
Guarded<bool>& save_lock() {
    static Guarded<bool> lock;
    return lock;
}

struct Pair {
    std::string_view name;
    Shortcut current;
    Shortcut next;
};

// What this save changed at the shortcut facility, so that a failed step can
// give it all back: shortcuts it took are released, old ones it released are
// taken again. Failures of the undo are ignored; nothing better is left to do.
class ShortcutChanges {
public:
    explicit ShortcutChanges(shell::GlobalShortcuts& shortcuts) : m_shortcuts(shortcuts) {}

    Result<> take(const Shortcut& shortcut) {
        TRY(m_shortcuts.register_shortcut(shortcut));
        m_taken.push_back(shortcut);
        return {};
    }

    Result<> release(const Shortcut& shortcut) {
        TRY(m_shortcuts.unregister_shortcut(shortcut));
        m_released.push_back(shortcut);
        return {};
    }

    void undo() {
        for (const auto& shortcut : m_taken) (void)m_shortcuts.unregister_shortcut(shortcut);
        for (const auto& shortcut : m_released) (void)m_shortcuts.register_shortcut(shortcut);
        m_taken.clear();
        m_released.clear();
    }

private:
    shell::GlobalShortcuts& m_shortcuts;
    std::vector<Shortcut> m_taken;
    std::vector<Shortcut> m_released;
};

// The player's two shortcuts whose actions have handlers: only their keys
// are grabbed, so only they take part in the transaction.
Result<std::vector<Pair>> grabbed_pairs(const settings::ShortcutHandlers& handlers, const PlayerSettings& current,
                                        const PlayerSettings& next) {
    std::vector<Pair> pairs;
    if (settings::has_handler(handlers, settings::ShortcutAction::summon)) {
        const Shortcut from = TRY(settings::shortcut_text::parse_summon_shortcut(current.summon_shortcut));
        const Shortcut to = TRY(settings::shortcut_text::parse_summon_shortcut(next.summon_shortcut));
        pairs.push_back(Pair{kSummonName, from, to});
    }
    if (settings::has_handler(handlers, settings::ShortcutAction::capture)) {
        const Shortcut from = TRY(settings::shortcut_text::parse_capture_shortcut(current.capture_shortcut));
        const Shortcut to = TRY(settings::shortcut_text::parse_capture_shortcut(next.capture_shortcut));
        pairs.push_back(Pair{kCaptureName, from, to});
    }
    return pairs;
}

struct Stored {
    PlayerSettings saved;
    bool agents_changed = false;
    bool launch_changed = false;
};

// Moves the grabbed keys from the current shortcuts to the next ones. A
// shortcut that one of the current pairs holds stays ours when the new
// settings keep it, in either pair: swapping the two shortcuts must not be
// refused as taken by another program. Any failure gives everything back.
Result<> move_shortcuts(shell::GlobalShortcuts& facility, const std::vector<Pair>& pairs) {
    const auto is_current = [&](const Shortcut& s) {
        return std::any_of(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.current == s; });
    };
    const auto kept = [&](const Shortcut& s) {
        return std::any_of(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.next == s; });
    };
    ShortcutChanges changes(facility);
    for (const auto& pair : pairs) {
        if (is_current(pair.next) && facility.is_registered(pair.next)) continue;
        if (!changes.take(pair.next)) {
            changes.undo();
            return fail(shortcut_taken_text(pair.name));
        }
    }
    for (const auto& pair : pairs) {
        if (kept(pair.current) || !facility.is_registered(pair.current)) continue;
        if (auto released = changes.release(pair.current); !released) {
            changes.undo();
            return fail(shortcut_release_text(pair.name, released.error()));
        }
    }
    return {};
}

// Steps up to putting the new record in force, under the save lock and the
// settings lock; all in memory but for the shortcut facility. Any failure
// leaves the old settings in force everywhere.
Result<Stored> store(const SaveContext& context, PlayerSettings submitted) {
    const std::string update_error(settings::player_settings::kUpdateError);
    auto saving = save_lock().lock();
    if (!saving) return fail(update_error);
    auto settings = context.settings.lock();
    if (!settings) return fail(update_error);
    const PlayerSettings current = **settings;

    submitted.plugins = current.plugins;
    submitted.apps_scanned_at = current.apps_scanned_at;
    submitted.quiet_until = current.quiet_until;
    submitted.scale = current.scale;
    PlayerSettings next = TRY(settings::player_settings::validate_player_settings(std::move(submitted)));
    if (next.apps_enabled && !current.apps_enabled) next.apps_scanned_at.reset();

    const auto pairs = TRY(grabbed_pairs(context.handlers, current, next));
    TRY(move_shortcuts(context.shortcuts, pairs));

    Stored stored{next, next.computer_agents != current.computer_agents,
                  next.launch_at_startup != current.launch_at_startup};
    **settings = next;
    settings::player_settings::queue_player_settings_save(context.data_dir, next);
    return stored;
}

// The launch-at-login value still to apply; one entry for the user's session.
CoalescedWrite<bool>& pending_launch() {
    static CoalescedWrite<bool> pending;
    return pending;
}

nlohmann::json saved_log_data(const PlayerSettings& s) {
    return nlohmann::json{{"volume", s.volume},
                          {"summonShortcut", s.summon_shortcut},
                          {"captureShortcut", s.capture_shortcut},
                          {"launchAtStartup", s.launch_at_startup},
                          {"computerAgents", s.computer_agents},
                          {"appsEnabled", s.apps_enabled},
                          {"activityEnabled", s.activity_enabled},
                          {"muted", s.muted},
                          {"quietWhenFullscreen", s.quiet_when_fullscreen}};
}

}  // namespace

std::string shortcut_taken_text(std::string_view name) {
    return "这个" + std::string(name) + "快捷键不可用，可能已被其他程序占用。请选择另一个组合。";
}

std::string shortcut_release_text(std::string_view name, std::string_view error) {
    return "无法替换原" + std::string(name) + "快捷键：" + std::string(error);
}

Result<PlayerSettings> read_player_settings(Guarded<PlayerSettings>& settings) {
    auto locked = settings.lock();
    if (!locked) return fail(std::string(settings::player_settings::kReadError));
    return **locked;
}

Result<PlayerSettings> save_player_settings(const SaveContext& context, PlayerSettings submitted) {
    auto stored = TRY(store(context, std::move(submitted)));
    settings::player_settings::save_pending_in_background(context.pool, context.data_dir, context.logger);
    if (stored.launch_changed)
        apply_launch_at_startup_in_background(context.pool, context.launch_at_login, stored.saved.launch_at_startup,
                                              context.logger);
    const auto& follow = context.follow_ups;
    // The record is saved and in force from here on: a follow-up that fails
    // is logged, and the page still learns what was saved.
    if (follow.apply_quiet) {
        if (auto applied = follow.apply_quiet(); !applied)
            log::log_event(context.logger, log::LogModule::app, log::LogLevel::warn,
                               "player_settings_quiet_failed", std::nullopt, nlohmann::json{{"error", applied.error()}});
    }
    if (follow.tray_sync) follow.tray_sync();
    log::log_event(context.logger, log::LogModule::app, log::LogLevel::info, "player_settings_saved",
                       std::nullopt, saved_log_data(stored.saved));
    if (follow.wake_computer_beat) follow.wake_computer_beat(stored.agents_changed);
    if (follow.wake_desktop_awareness) follow.wake_desktop_awareness();
    return std::move(stored.saved);
}

void apply_launch_at_startup_in_background(Executor pool, os::LaunchAtLogin& launch_at_login, bool enable,
                                           log::Logger logger) {
    queue_launch_at_startup(enable);
    boost::asio::post(pool, [&launch_at_login, logger = std::move(logger)] {
        if (auto applied = flush_launch_at_startup(launch_at_login); !applied)
            log::log_event(logger, log::LogModule::app, log::LogLevel::warn, "startup_setting_failed",
                           std::nullopt, nlohmann::json{{"error", applied.error()}});
    });
}

void queue_launch_at_startup(bool enable) { pending_launch().offer(enable); }

Result<> flush_launch_at_startup(os::LaunchAtLogin& launch_at_login) {
    const auto apply = [&launch_at_login](const bool& enable) {
        return launch_at_login.apply_launch_at_startup(enable);
    };
    return pending_launch().flush(apply);
}

}  // namespace tulv::settings::player_settings_commands
