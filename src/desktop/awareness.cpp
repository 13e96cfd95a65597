#include "desktop/awareness.h"

#include <iostream>
#include <string>
#include <nlohmann/json.hpp>

#include "desktop/context.h"
#include "core/core.h"
#include "account/device.h"
#include "core/state.h"
#include "desktop/activity_upload.h"
#include "desktop/attention_loop.h"
#include "desktop/now_playing.h"
#include "net/service_call.h"

namespace tulv::desktop {
namespace {

Task<Result<>> post_to_service(net::ServiceHandle service, std::string path, std::optional<nlohmann::json> body) {
    auto outcome = co_await net::service_call::service_call(std::move(service), net::Method::post, std::move(path),
                                                            std::move(body), std::nullopt);
    if (!outcome) co_return fail(outcome.error().text);
    co_return Result<>{};
}

// Publishes only a change: a steady window or track sends no event.
template <class Differs, class Change>
void publish_if_changed(Context& ctx, Differs differs, Change change) {
    {
        auto state = ctx.core.state.lock();
        if (!state || !differs(**state)) return;
    }
    (void)core::change_state(ctx.core, change);
}

// What the awareness tasks read and tell, on the application's records. It
// holds nothing of its own: each task makes one in its frame.
class AwarenessCalls final : public attention_loop::LoopState,
                             public now_playing::TrackerState,
                             public activity_upload::UploadAccount {
public:
    explicit AwarenessCalls(Context& ctx) : m_ctx(ctx) {}

    std::optional<attention_settings::AttentionSettings> settings() override {
        auto settings = m_ctx.awareness.attention_settings.lock();
        if (!settings) return std::nullopt;
        return **settings;
    }
    bool enabled() override { return activity_enabled(m_ctx); }
    void publish(const attention_loop::Foreground& seen) override {
        publish_if_changed(
            m_ctx, [&seen](const core::AppSnapshot& state) { return attention_loop::foreground_differs(state, seen); },
            [&seen](core::AppSnapshot& state) { attention_loop::apply_foreground(state, seen); });
    }

    void day_changed() override { notify_activity_changed(m_ctx); }
    Result<std::vector<core::NowPlaying>> read_sessions() override { return m_ctx.awareness.media->read(); }
    void publish(const std::optional<core::NowPlaying>& track) override {
        publish_if_changed(
            m_ctx, [&track](const core::AppSnapshot& state) { return state.nowPlaying != track; },
            [&track](core::AppSnapshot& state) { state.nowPlaying = track; });
    }
    void music_started() override { m_ctx.awareness.reactions.react(now_playing::kMusicStarted); }

    bool signed_in() override { return m_ctx.core.session.is_signed_in(); }
    bool tracking_on() override { return activity_enabled(m_ctx); }
    Task<Result<>> post(std::string path, std::optional<nlohmann::json> body) override {
        return post_to_service(m_ctx.core.service(), std::move(path), std::move(body));
    }
    std::int64_t unix_now() override { return m_clock.unix_now(); }
    Result<std::string> device_id() override { return account::device::device_id(m_ctx.core.data_dir); }

private:
    Context& m_ctx;
    attention_loop::SystemClock m_clock;
};

activity_upload::UploadWiring upload_wiring(Context& ctx, AwarenessCalls& calls) {
    return {ctx.awareness.activity, ctx.core.data_dir, ctx.runtime.blocking_executor(), calls};
}

// The loop and its recorder live as long as the task; the recorder is the
// task's own.
Task<void> run_attention(Context& ctx, std::shared_ptr<Senses> senses) {
    AwarenessCalls calls(ctx);
    attention_loop::SystemClock clock;
    attention_loop::AttentionRecorder recorder(ctx.awareness.activity, *senses, clock, calls);
    attention_loop::LoopWiring wiring{recorder, ctx.runtime.blocking_executor(), calls};
    co_await attention_loop::attention_loop(std::move(wiring));
}

Task<void> run_now_playing(Context& ctx) {
    AwarenessCalls calls(ctx);
    attention_loop::SystemClock clock;
    now_playing::TrackerWiring wiring{ctx.awareness.activity, ctx.runtime.blocking_executor(), calls, clock};
    co_await now_playing::track_now_playing(std::move(wiring));
}

Task<void> run_upload(Context& ctx) {
    AwarenessCalls calls(ctx);
    co_await activity_upload::activity_upload_task(upload_wiring(ctx, calls));
}

// Loads the filters, then starts the three tasks in their order. A later
// start that came meanwhile wins: this one's tasks are aborted.
Task<void> start_tasks(Context& ctx, std::uint64_t generation) {
    auto& awareness = ctx.awareness;
    std::function<Result<attention_settings::AttentionSettings>()> load = [dir = ctx.core.data_dir] {
        return attention_settings::load_attention_settings(dir);
    };
    auto settings = co_await blocking(ctx.runtime.blocking_executor(), std::move(load));
    if (co_await task_aborted()) co_return;
    if (!settings) {
        // The player's own file is wrong: the pages show why, and the three
        // tasks wait for the next companion start, which reads it again.
        std::cerr << "Attention config: " << settings.error() << '\n';
        const std::string& text = settings.error();
        (void)core::change_state(ctx.core, [&text](core::AppSnapshot& state) { state.attentionError = text; });
        co_return;
    }
    if (auto held = awareness.attention_settings.lock()) **held = std::move(*settings);
    std::vector<TaskHandle> started;
    if (awareness.senses) started.push_back(ctx.spawn(run_attention(ctx, awareness.senses), "attention-loop"));
    if (awareness.media) started.push_back(ctx.spawn(run_now_playing(ctx), "now-playing"));
    started.push_back(ctx.spawn(run_upload(ctx), "activity-upload"));
    auto tasks = ctx.core.companion_tasks.lock();
    if (!tasks || awareness.generation.load() != generation) {
        for (const auto& task : started) task.abort();
        co_return;
    }
    for (auto& task : started) (*tasks)->push_back(std::move(task));
}

}  // namespace

Task<bool> sound_playing(Context& ctx) {
    auto senses = ctx.awareness.senses;
    if (!senses) co_return false;
    std::function<bool()> check = [senses] {
        try {
            return senses->sound_playing();
        } catch (...) {
            return false;
        }
    };
    co_return co_await blocking(ctx.runtime.blocking_executor(), std::move(check));
}

Awareness::Awareness(std::filesystem::path data_dir, log::Logger logger, AwarenessSources sources,
                     Reactions& reactions_)
    : activity(std::move(data_dir), std::move(logger)),
      senses(std::move(sources.senses)),
      screen(std::move(sources.screen)),
      media(std::move(sources.media)),
      reactions(reactions_) {}

TaskHandle start_awareness(Context& ctx) {
    const std::uint64_t generation = ++ctx.awareness.generation;
    return ctx.spawn(start_tasks(ctx, generation), "attention-start");
}

Task<Result<>> upload_pass(Context& ctx) {
    AwarenessCalls calls(ctx);
    co_return co_await activity_upload::upload_activity(upload_wiring(ctx, calls));
}

Task<void> activity_stop(Context& ctx) {
    AwarenessCalls calls(ctx);
    co_await activity_upload::activity_stop(upload_wiring(ctx, calls));
}

void notify_activity_changed(Context& ctx) { recorded_day::notify_activity_changed(ctx.awareness.activity); }

bool activity_enabled(Context& ctx) {
    auto settings = ctx.core.settings.lock();
    return settings && (*settings)->activity_enabled;
}

}  // namespace tulv::desktop
