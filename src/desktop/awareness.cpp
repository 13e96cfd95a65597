#include "desktop/awareness.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "account/device.h"
#include "core/state.h"
#include "desktop/activity_upload.h"
#include "desktop/attention_loop.h"
#include "desktop/now_playing.h"
#include "net/service_call.h"

namespace tulv::desktop {
namespace {

std::int64_t unix_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

attention_loop::Clock system_clock() { return {unix_now, [] { return std::chrono::steady_clock::now(); }}; }

Task<Result<>> post_to_service(net::ServiceHandle service, std::string path, std::optional<nlohmann::json> body) {
    auto outcome = co_await net::service_call::service_call(std::move(service), net::Method::post, std::move(path),
                                                            std::move(body), std::nullopt);
    if (!outcome) co_return fail(outcome.error().text);
    co_return Result<>{};
}

activity_upload::UploadWiring upload_wiring(app::App& app) {
    return {app.awareness().activity,
            app.core().data_dir,
            app.runtime().blocking_executor(),
            [&app] { return app.core().session.is_signed_in(); },
            [&app] { return activity_enabled(app); },
            [&app](std::string path, std::optional<nlohmann::json> body) {
                return post_to_service(app.service(), std::move(path), std::move(body));
            },
            unix_now,
            [dir = app.core().data_dir] { return account::device::device_id(dir); }};
}

// Publishes only a change: a steady window or track sends no event.
template <class Differs, class Change>
void publish_if_changed(app::App& app, Differs differs, Change change) {
    {
        auto state = app.core().state.lock();
        if (!state || !differs(**state)) return;
    }
    (void)core::change_state(app.core(), change);
}

// The loop and its recorder live as long as the task; the recorder is the
// task's own.
Task<void> run_attention(app::App& app, std::shared_ptr<Senses> senses) {
    auto& awareness = app.awareness();
    attention_loop::AttentionRecorder recorder(awareness.activity, *senses, system_clock(),
                                               [&app] { notify_activity_changed(app); });
    attention_loop::LoopWiring wiring{
        recorder,
        app.runtime().blocking_executor(),
        [&awareness]() -> std::optional<attention_settings::AttentionSettings> {
            auto settings = awareness.attention_settings.lock();
            if (!settings) return std::nullopt;
            return **settings;
        },
        [&app] { return activity_enabled(app); },
        [&app](const attention_loop::Foreground& seen) {
            publish_if_changed(
                app,
                [&seen](const core::AppSnapshot& state) { return attention_loop::foreground_differs(state, seen); },
                [&seen](core::AppSnapshot& state) { attention_loop::apply_foreground(state, seen); });
        }};
    co_await attention_loop::attention_loop(std::move(wiring));
}

Task<void> run_now_playing(app::App& app) {
    now_playing::TrackerWiring wiring{
        app.awareness().activity,
        app.runtime().blocking_executor(),
        [&app] { return activity_enabled(app); },
        app.awareness().read_media_sessions,
        system_clock(),
        [&app] { notify_activity_changed(app); },
        [&app](const std::optional<core::NowPlaying>& track) {
            publish_if_changed(
                app, [&track](const core::AppSnapshot& state) { return state.nowPlaying != track; },
                [&track](core::AppSnapshot& state) { state.nowPlaying = track; });
        },
        [&app] {
            if (const auto& react = app.awareness().react) react(now_playing::kMusicStarted);
        }};
    co_await now_playing::track_now_playing(std::move(wiring));
}

Task<void> run_upload(app::App& app) { co_await activity_upload::activity_upload_task(upload_wiring(app)); }

// Loads the filters, then starts the three tasks in their order. A later
// start that came meanwhile wins: this one's tasks are aborted.
Task<void> start_tasks(app::App& app, std::uint64_t generation) {
    auto& awareness = app.awareness();
    std::function<Result<attention_settings::AttentionSettings>()> load = [dir = app.core().data_dir] {
        return attention_settings::load_attention_settings(dir);
    };
    auto settings = co_await blocking(app.runtime().blocking_executor(), std::move(load));
    if (!settings || co_await task_aborted()) co_return;
    if (auto held = awareness.attention_settings.lock()) **held = std::move(*settings);
    std::vector<TaskHandle> started;
    if (awareness.senses) started.push_back(app.spawn(run_attention(app, awareness.senses), "attention-loop"));
    if (awareness.read_media_sessions) started.push_back(app.spawn(run_now_playing(app), "now-playing"));
    started.push_back(app.spawn(run_upload(app), "activity-upload"));
    auto tasks = app.core().companion_tasks.lock();
    if (!tasks || awareness.generation.load() != generation) {
        for (const auto& task : started) task.abort();
        co_return;
    }
    for (auto& task : started) (*tasks)->push_back(std::move(task));
}

}  // namespace

Task<bool> sound_playing(app::App& app) {
    auto senses = app.awareness().senses;
    if (!senses) co_return false;
    std::function<bool()> check = [senses] {
        try {
            return senses->sound_playing();
        } catch (...) {
            return false;
        }
    };
    co_return co_await blocking(app.runtime().blocking_executor(), std::move(check));
}

Awareness::Awareness(std::filesystem::path data_dir, log::Logger logger)
    : activity(std::move(data_dir), std::move(logger)) {}

TaskHandle start_awareness(app::App& app) {
    const std::uint64_t generation = ++app.awareness().generation;
    return app.spawn(start_tasks(app, generation), "attention-start");
}

Task<Result<>> upload_pass(app::App& app) { co_return co_await activity_upload::upload_activity(upload_wiring(app)); }

Task<void> activity_stop(app::App& app) { co_await activity_upload::activity_stop(upload_wiring(app)); }

void notify_activity_changed(app::App& app) { recorded_day::notify_activity_changed(app.awareness().activity); }

bool activity_enabled(app::App& app) {
    auto settings = app.core().settings.lock();
    return settings && (*settings)->activity_enabled;
}

}  // namespace tulv::desktop
