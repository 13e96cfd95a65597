#include "core/state.h"

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tulv::core {

using nlohmann::json;

Result<AppSnapshot> change_state(AppCore& core, const std::function<void(AppSnapshot&)>& change) {
    AppSnapshot copy;
    {
        auto state = core.state.lock();
        if (!state) return fail(std::string(kStateUpdateError));
        change(**state);
        if (core.state_steps) core.state_steps->pick_idle(**state);
        (*state)->revision = next_revision((*state)->revision);
        copy = **state;
    }
    emit_app_state(core, copy);
    return copy;
}

void emit_app_state(AppCore& core, const AppSnapshot& copy) {
    StateSteps* steps = core.state_steps;
    // Before the snapshot goes out: the playback's tasks catch up with the
    // newest state (not the copy, which may already be older).
    if (steps) steps->before_publish();
    const json summary = state_summary(copy);
    std::string summary_text = json_io::write_compact(summary);
    {
        auto last = core.last_summary.lock_ignoring_poison();
        if (*last != summary_text) {
            const bool failed = copy.error || copy.attentionError;
            log::log_event(core.logger, log::LogModule::app, failed ? log::LogLevel::error : log::LogLevel::info,
                           "state_changed", copy.requestId, json{{"revision", copy.revision}, {"state", summary}});
            *last = std::move(summary_text);
        }
    }
    if (steps) {
        try {
            steps->emit(std::string(kAppStateEvent), serialize_app_snapshot(copy));
        } catch (const std::exception& e) {
            log::log_event(core.logger, log::LogModule::app, log::LogLevel::error, "state_emit_failed",
                           copy.requestId, json{{"error", e.what()}, {"revision", copy.revision}});
        }
    }
    // After a failed emit too: the tray shows the state, not the event.
    if (steps) steps->after_publish();
}

Result<AppSnapshot> read_state(AppCore& core) {
    auto state = core.state.lock();
    if (!state) return fail(std::string(kSnapshotReadError));
    return **state;
}

}  // namespace tulv::core
