#include "settings/player_settings_commands.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "os/autostart.h"
#include "shell/main_call.h"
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

    shell::GlobalShortcuts& facility() const { return m_shortcuts; }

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

// The player's two shortcuts whose actions are handled: only their keys are
// grabbed, so only they take part in the transaction.
Result<std::vector<Pair>> grabbed_pairs(const settings::ShortcutActions& actions, const PlayerSettings& current,
                                        const PlayerSettings& next) {
    std::vector<Pair> pairs;
    if (actions.handles(settings::ShortcutAction::summon)) {
        const Shortcut from = TRY(settings::shortcut_text::parse_summon_shortcut(current.summon_shortcut));
        const Shortcut to = TRY(settings::shortcut_text::parse_summon_shortcut(next.summon_shortcut));
        pairs.push_back(Pair{kSummonName, from, to});
    }
    if (actions.handles(settings::ShortcutAction::capture)) {
        const Shortcut from = TRY(settings::shortcut_text::parse_capture_shortcut(current.capture_shortcut));
        const Shortcut to = TRY(settings::shortcut_text::parse_capture_shortcut(next.capture_shortcut));
        pairs.push_back(Pair{kCaptureName, from, to});
    }
    return pairs;
}

struct Stored {
    PlayerSettings saved;
    bool agents_changed = false;
};

// Moves the grabbed keys from the current shortcuts to the next ones. A
// shortcut that one of the current pairs holds stays ours when the new
// settings keep it, in either pair: swapping the two shortcuts must not be
// refused as taken by another program. A failure gives everything back;
// after a success `changes` holds what a later failed step must give back.
Result<> move_shortcuts(shell::GlobalShortcuts& facility, const std::vector<Pair>& pairs, ShortcutChanges& changes) {
    const auto is_current = [&](const Shortcut& s) {
        return std::any_of(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.current == s; });
    };
    const auto kept = [&](const Shortcut& s) {
        return std::any_of(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.next == s; });
    };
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

// What the main thread's part of a save works on. Shared: a main loop that
// runs the work after the task stopped waiting must still find it.
struct ShortcutStep {
    ShortcutStep(shell::GlobalShortcuts& facility, const settings::ShortcutActions& actions)
        : changes(facility), actions(actions) {}
    ShortcutChanges changes;
    const settings::ShortcutActions& actions;
};

// The fields the page does not own, from `owner`; apps switched on since
// `before` are scanned again.
void take_others_fields(PlayerSettings& next, const PlayerSettings& owner, const PlayerSettings& before) {
    next.plugins = owner.plugins;
    next.quiet_until = owner.quiet_until;
    next.scale = owner.scale;
    next.apps_scanned_at = owner.apps_scanned_at;
    if (next.apps_enabled && !before.apps_enabled) next.apps_scanned_at.reset();
}

// The candidate: the submitted record but for the fields the page does not
// own, validated and normalised.
Result<PlayerSettings> candidate(const PlayerSettings& current, PlayerSettings submitted) {
    take_others_fields(submitted, current, current);
    return settings::player_settings::validate_player_settings(std::move(submitted));
}

// Blocking: writes the candidate and only then puts it in force, the settings
// lock held through the write so that no other writer's change is lost. The
// fields the page does not own are taken again from the record in force:
// their own writers may have changed them since the candidate was built.
Result<PlayerSettings> write_and_store(Guarded<PlayerSettings>& settings, const std::filesystem::path& data_dir,
                                       const PlayerSettings& before, PlayerSettings next) {
    namespace ps = settings::player_settings;
    auto locked = settings.lock();
    if (!locked) return fail(std::string(ps::kUpdateError));
    take_others_fields(next, **locked, before);
    // Behind any write in progress, so that an older record cannot land
    // after this one.
    ps::queue_player_settings_save(data_dir, next);
    TRY(ps::flush_pending_save(data_dir));
    **locked = next;
    return next;
}

// Blocking: applies a launch-at-login value behind any application in
// progress.
Result<> apply_launch(os::LaunchAtLogin& launch_at_login, bool enable) {
    queue_launch_at_startup(enable);
    return flush_launch_at_startup(launch_at_login);
}

// The steps up to the new record in force, one save at a time. Any failure
// leaves the old settings in force everywhere: shortcuts, login entry, file
// and record.
Task<Result<Stored>> store(const SaveContext& context, PlayerSettings submitted) {
    const std::string update_error(settings::player_settings::kUpdateError);
    auto saving = co_await context.save_lock.lock();
    PlayerSettings before;
    {
        auto settings = context.settings.lock();
        if (!settings) co_return fail(update_error);
        before = **settings;
    }
    const PlayerSettings next = CO_TRY(candidate(before, std::move(submitted)));

    auto step = std::make_shared<ShortcutStep>(context.shortcuts, context.actions);
    std::function<Result<>()> move = [step, before, next]() -> Result<> {
        const auto pairs = TRY(grabbed_pairs(step->actions, before, next));
        return move_shortcuts(step->changes.facility(), pairs, step->changes);
    };
    auto moved = co_await shell::call_on_main(context.loop, std::move(move));
    CO_TRY(moved);
    const auto give_back = [&context, step]() -> Task<void> {
        std::function<Result<>()> undo = [step] {
            step->changes.undo();
            return Result<>{};
        };
        (void)co_await shell::call_on_main(context.loop, std::move(undo));
    };

    auto& launch_at_login = context.launch_at_login;
    const bool launch_changed = next.launch_at_startup != before.launch_at_startup;
    if (launch_changed) {
        const bool enable = next.launch_at_startup;
        auto applied = co_await blocking(context.pool, [&launch_at_login, enable] {
            return apply_launch(launch_at_login, enable);
        });
        if (!applied) {
            co_await give_back();
            co_return fail(applied.error());
        }
    }

    auto stored = co_await blocking(context.pool, [&context, &before, &next] {
        return write_and_store(context.settings, context.data_dir, before, next);
    });
    if (!stored) {
        if (launch_changed) {
            const bool enable = before.launch_at_startup;
            (void)co_await blocking(context.pool, [&launch_at_login, enable] {
                return apply_launch(launch_at_login, enable);
            });
        }
        co_await give_back();
        co_return fail(stored.error());
    }
    const bool agents_changed = stored->computer_agents != before.computer_agents;
    co_return Stored{std::move(*stored), agents_changed};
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

Task<Result<PlayerSettings>> save_player_settings(SaveContext context, PlayerSettings submitted) {
    auto outcome = co_await store(context, std::move(submitted));
    auto stored = CO_TRY(std::move(outcome));
    auto* follow = context.follow_ups;
    // The record is saved and in force from here on, whatever follows.
    if (follow) {
        auto quiet = follow->apply_quiet();
        CO_TRY(quiet);
        follow->tray_sync();
    }
    log::log_event(context.logger, log::LogModule::app, log::LogLevel::info, "player_settings_saved",
                       std::nullopt, saved_log_data(stored.saved));
    if (follow) {
        follow->wake_computer_beat(stored.agents_changed);
        follow->wake_desktop_awareness();
    }
    co_return std::move(stored.saved);
}

void queue_launch_at_startup(bool enable) { pending_launch().offer(enable); }

Result<> flush_launch_at_startup(os::LaunchAtLogin& launch_at_login) {
    const auto apply = [&launch_at_login](const bool& enable) {
        return launch_at_login.apply_launch_at_startup(enable);
    };
    return pending_launch().flush(apply);
}

}  // namespace tulv::settings::player_settings_commands
