#include "app/state.h"

#include <nlohmann/json.hpp>

#include "app/tray_sync.h"
#include "characters/playback_follow_up.h"
#include "shell/shell.h"
#include "base/json.h"

namespace tulv::app {

using nlohmann::json;

Result<core::AppSnapshot> change_state(App& app, const std::function<void(core::AppSnapshot&)>& change) {
    core::AppSnapshot copy;
    {
        auto state = app.core().state.lock();
        if (!state) return fail(std::string(kStateUpdateError));
        change(**state);
        characters::pick_idle_for_state(app, **state);
        (*state)->revision = core::next_revision((*state)->revision);
        copy = **state;
    }
    emit_app_state(app, copy);
    return copy;
}

void emit_app_state(App& app, const core::AppSnapshot& copy) {
    core::AppCore& core = app.core();
    // Before the snapshot goes out: the playback's tasks catch up with the
    // newest state (not the copy, which may already be older).
    characters::playback_follow_up(app);
    const json summary = core::state_summary(copy);
    std::string summary_text = json_io::write_compact(summary);
    {
        auto last = core.last_summary.lock_ignoring_poison();
        if (*last != summary_text) {
            const bool failed = copy.error || copy.attentionError;
            log::log_event(core.logger, log::LogModule::app,
                               failed ? log::LogLevel::error : log::LogLevel::info, "state_changed",
                               copy.requestId, json{{"revision", copy.revision}, {"state", summary}});
            *last = std::move(summary_text);
        }
    }
    try {
        app.shell().emit(std::string(kAppStateEvent), core::serialize_app_snapshot(copy));
    } catch (const std::exception& e) {
        log::log_event(core.logger, log::LogModule::app, log::LogLevel::error, "state_emit_failed",
                           copy.requestId, json{{"error", e.what()}, {"revision", copy.revision}});
    }
    // After a failed emit too: the tray shows the state, not the event.
    post_tray_sync(app);
}

Result<core::AppSnapshot> read_state(App& app) {
    auto state = app.core().state.lock();
    if (!state) return fail(std::string(kSnapshotReadError));
    return **state;
}

}  // namespace tulv::app
