#include "app/exit.h"

#include "diagnostics/log_upload.h"
#include "diagnostics/context.h"
#include "diagnostics/sampler.h"

#include "desktop/context.h"
#include "desktop/awareness.h"

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/contexts.h"
#include "app/setup.h"
#include "conversation/conversation.h"
#include "pet/pet_window.h"
#include "settings/commands.h"
#include "settings/context.h"
#include "shell/shell.h"
#include "shell/tray.h"
#include "tray/tray_sync.h"
#include "voice/voice_runtime.h"
#include "agent/computer.h"

namespace tulv::app {
namespace {

struct FlushProgress {
    // Stays a raw mutex: `finished` waits on it.
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t remaining = 0;
};

Task<void> run_flusher(Flusher flusher, std::shared_ptr<FlushProgress> progress) {
    try {
        co_await flusher();
    } catch (...) {
        // A failing flusher is over; exit goes on.
    }
    std::lock_guard lock(progress->mutex);
    --progress->remaining;
    progress->finished.notify_all();
}

void abort_kept_tasks(core::AppCore& core) {
    if (auto tasks = core.tracked_tasks.lock()) {
        for (const auto& task : **tasks) task.abort();
        (*tasks)->clear();
    }
    if (auto pending = core.position_save_task.lock()) {
        if (**pending) (**pending)->abort();
        (*pending)->reset();
    }
}

}  // namespace

void shutdown_flush(App& app, std::vector<Flusher> flushers, std::chrono::milliseconds limit) {
    auto progress = std::make_shared<FlushProgress>();
    progress->remaining = flushers.size();
    std::vector<TaskHandle> running;
    for (auto& flusher : flushers)
        running.push_back(tulv::spawn(app.runtime().executor(), run_flusher(std::move(flusher), progress), "exit_flush"));
    {
        std::unique_lock lock(progress->mutex);
        progress->finished.wait_for(lock, limit, [&] { return progress->remaining == 0; });
    }
    for (const auto& task : running) task.abort();
}

std::vector<Flusher> exit_flushers(App& app) {
    // The activity stop, the analytics send and the log upload join here.
    return {[&app] { return settings::flush_settings_writes(*app.contexts().settings); },
            [&app] { return desktop::activity_stop(*app.contexts().desktop); },
            [&app] { return app.log_uploader().flush_log_upload(); },
            [&app] { return diagnostics::analytics::flush_analytics(*app.contexts().diagnostics); }};
}

void on_exit(App& app) {
    app.begin_stopping();
    // The loop no longer runs the threads' window calls: they give up, end
    // and are joined before anything they use goes.
    app.pet_window().stop_and_join();
    // The sampler writes the last window's summary before the log is flushed.
    app.perf_sampler().stop_and_join();
    for (const auto& label : app.shell().window_labels()) (void)app.shell().hide(label);
    if (auto* icon = app.tray().find_icon(tray::kTrayId)) (void)icon->set_visible(false);
    abort_kept_tasks(app.core());
    shutdown_flush(app, exit_flushers(app));
    app.voice().take_job();
    // The run's agent and the calls' shells end with their process groups.
    app.computer().end_children();
    log::log_event(app.core().logger, log::LogModule::app, log::LogLevel::info, "shutdown", std::nullopt,
                       nlohmann::json::object());
    log::flush_log();
}

void exit_event(App& app) {
    on_exit(app);
    conversation::stop_conversation(*app.contexts().conversation);
    app.runtime().stop();
}

}  // namespace tulv::app
