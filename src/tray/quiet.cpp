#include "tray/quiet.h"

#include <functional>
#include <nlohmann/json.hpp>

#include "base/runtime.h"
#include "core/state.h"
#include "conversation/conversation.h"
#include "log/logger.h"
#include "os/desktop.h"
#include "tray/context.h"

namespace tulv::tray::quiet {
namespace {

using nlohmann::json;
using settings::player_settings::PlayerSettings;
using settings::player_settings::QuietAt;
using settings::player_settings::QuietForever;
namespace ps = settings::player_settings;

constexpr std::int64_t kHourMs = 3'600'000;

void log_quiet(const Context& ctx, log::LogLevel level, std::string_view event, json data) {
    log::log_event(ctx.core.logger, log::LogModule::app, level, event, std::nullopt, std::move(data));
}

std::int64_t wall_now_ms() { return static_cast<std::int64_t>(log::now_millis()); }

class SystemWallClock final : public WallClock {
public:
    std::int64_t now_ms() override { return wall_now_ms(); }
};

// The settings-derived members of the companion state.
void settle_quiet_fields(core::AppSnapshot& s, const PlayerSettings& settings, bool fullscreen, double now_ms) {
    if (fullscreen && settings.quiet_when_fullscreen) {
        s.quiet = true;
        s.frozen = true;
        s.replyVolume = 0;
    } else {
        s.quiet = quiet_active(settings.quiet_until, now_ms);
        s.frozen = false;
        s.replyVolume = (s.quiet || settings.muted) ? 0 : settings.volume;
    }
    s.music = settings.music;
    s.sounds = settings.sounds;
    s.petCursor = settings.pet_cursor;
}

// An arrival or summon turn still running would have her speak up: it is
// stopped, and the chat is no longer busy. Turns the player or an outreach
// opened run on.
void stop_unasked_turn(const Context& ctx) {
    auto& talk = ctx.conversation;
    bool stopped = false;
    {
        auto slot = talk.turn_slot().lock();
        if (!slot) return;
        auto& running = (*slot)->running;
        using conversation::ReplyTrigger;
        if (running.trigger && (*running.trigger == ReplyTrigger::arrival || *running.trigger == ReplyTrigger::summon)) {
            talk.turn_counter().fetch_add(1);
            running.task.abort();
            running = conversation::turn_slot::RunningTurn{};
            stopped = true;
        }
    }
    if (stopped) (void)core::change_state(ctx.core, [](core::AppSnapshot& s) { s.chat.busy = false; });
}

// Removes the replies the player did not ask for, queued and playing; the
// others keep their order. The queue is locked by the caller.
Result<> stop_observation_replies(const Context& ctx, conversation::ReplyQueue& queue) {
    auto& replies = ctx.conversation.replies();
    const std::size_t before = queue.pending_count();
    const std::optional<std::string> playing = queue.active_reply_id;
    const std::string reason(kStopReason);
    for (const auto& entry : queue.waiting)
        if (entry.observation) replies.report_delivery_state(entry.segment, conversation::DeliveryState::cancelled, reason);
    const bool active_observation = queue.active && queue.active->observation;
    if (active_observation)
        replies.report_delivery_state(queue.active->segment, conversation::DeliveryState::cancelled, reason);
    std::erase_if(queue.waiting, [](const auto& entry) { return entry.observation; });

    const bool active_cancelled = playing && active_observation;
    if (active_cancelled) {
        queue.active.reset();
        queue.active_reply_id.reset();
        queue.started = false;
    }
    const std::size_t remaining = queue.pending_count();
    if (before != remaining)
        log::log_event(replies.logger(), log::LogModule::generation, log::LogLevel::warn,
                       "observation_replies_cancelled", playing,
                       json{{"removed", before - remaining}, {"remaining", remaining}, {"activeCancelled", active_cancelled}});
    if (active_cancelled) {
        auto fallback = std::exchange(queue.fallback_clip, std::nullopt);
        replies.effects().stop_reply_stream(queue);
        const std::string request_id = replies.clocks().new_id();
        auto changed = replies.companion().change([&](conversation::CompanionReplyState& s) {
            if (fallback) s.clip = *fallback;
            s.request_id = request_id;
            s.phase = conversation::Phase::idle;
        });
        if (!changed) return fail(std::string(core::kStateUpdateError));
    }
    return replies.publish_reply_pending(queue);
}

Result<> apply_quiet_at(const Context& ctx, double now_ms) {
    auto& replies = ctx.conversation.replies();
    // Held to the end, so that no reply starts between the state change and
    // the removal of the observation replies.
    auto queue = replies.reply_queue().lock_ignoring_poison();
    PlayerSettings settings;
    {
        auto locked = ctx.core.settings.lock();
        if (!locked) return fail(std::string(ps::kReadError));
        settings = **locked;
    }
    const bool fullscreen = ctx.core.fullscreen_active.load();
    bool was_quiet = false;
    {
        auto state = ctx.core.state.lock();
        if (!state) return fail(std::string(core::kStateReadError));
        was_quiet = (*state)->quiet;
    }
    auto changed = core::change_state(ctx.core, [&](core::AppSnapshot& s) { settle_quiet_fields(s, settings, fullscreen, now_ms); });
    if (!changed) return fail(changed.error());
    if (changed->quiet != was_quiet)
        log_quiet(ctx, log::LogLevel::info, "quiet_changed", json{{"quiet", changed->quiet}, {"frozen", changed->frozen}});
    if (!changed->quiet || was_quiet) return replies.dispatch_reply_segment(*queue);
    stop_unasked_turn(ctx);
    return stop_observation_replies(ctx, *queue);
}

Result<> set_quiet_mode_at(const Context& ctx, QuietChoice choice, std::int64_t now_ms) {
    const auto until = TRY(quiet_until_for(choice, now_ms));
    TRY(ps::change_player_settings_or_undo(ctx.core.settings, ctx.core.data_dir,
                                           [&until](PlayerSettings& s) { s.quiet_until = until; }));
    return apply_quiet_at(ctx, static_cast<double>(now_ms));
}

}  // namespace

Result<std::optional<QuietUntil>> quiet_until_for(QuietChoice choice, std::int64_t now_ms) {
    const std::uint64_t now = now_ms < 0 ? 0 : static_cast<std::uint64_t>(now_ms);
    switch (choice) {
        case QuietChoice::hour: return QuietUntil{QuietAt{now + kHourMs}};
        case QuietChoice::morning: {
            const auto at = ps::next_eight_am(now_ms);
            if (!at || *at < 0) return fail(std::string(kNoMorning));
            return QuietUntil{QuietAt{static_cast<std::uint64_t>(*at)}};
        }
        case QuietChoice::forever: return QuietUntil{QuietForever{}};
        case QuietChoice::off: break;
    }
    return std::optional<QuietUntil>{};
}

bool quiet_active(const std::optional<QuietUntil>& until, double now_ms) {
    if (!until) return false;
    if (const auto* at = std::get_if<QuietAt>(&*until)) return static_cast<double>(at->at) > now_ms;
    return true;
}

WallClock& system_wall_clock() {
    static SystemWallClock clock;
    return clock;
}

Result<> set_quiet_mode(const Context& ctx, QuietChoice choice) { return set_quiet_mode_at(ctx, choice, wall_now_ms()); }

Result<> apply_quiet(const Context& ctx) { return apply_quiet_at(ctx, log::now_millis()); }

void watch_pass(const Context& ctx, const WatchInputs& inputs, WatchState& state) {
    core::AppCore& core = ctx.core;
    bool fullscreen = core.fullscreen_active.load();
    // A capture hides our windows and may cover the screen itself: the last
    // answer stands until it ends.
    if (!core.capture_in_progress.load()) {
        fullscreen = false;
        if (inputs.desktop) {
            if (auto answer = inputs.desktop->fullscreen_in_front()) {
                fullscreen = *answer;
                state.failure_reported = false;
            } else if (!state.failure_reported) {
                log_quiet(ctx, log::LogLevel::warn, "fullscreen_check_failed", json{{"error", answer.error()}});
                state.failure_reported = true;
            }
        }
    }
    const bool changed = core.fullscreen_active.exchange(fullscreen) != fullscreen;
    const std::int64_t now = inputs.clock.now_ms();
    bool expired = false;
    if (auto settings = core.settings.lock()) {
        if (const auto& until = (*settings)->quiet_until)
            if (const auto* at = std::get_if<QuietAt>(&*until)) expired = now >= 0 && at->at <= std::uint64_t(now);
    }
    Result<> outcome;
    if (expired)
        outcome = set_quiet_mode_at(ctx, QuietChoice::off, now);
    else if (changed)
        outcome = apply_quiet_at(ctx, static_cast<double>(now));
    if (!outcome) log_quiet(ctx, log::LogLevel::error, "quiet_update_failed", json{{"error", outcome.error()}});
}

Task<void> quiet_watcher(const Context& ctx, WatchInputs inputs) {
    WatchState state;
    for (;;) {
        // A fresh sleep after each pass: passes never pile up behind a slow check.
        co_await sleep_for(inputs.period);
        std::function<void()> pass = [&ctx, &inputs, &state] { watch_pass(ctx, inputs, state); };
        co_await run_blocking(ctx.blocking, std::move(pass));
    }
}

void spawn_quiet_watcher(const Context& ctx) {
    WatchInputs inputs{.desktop = ctx.desktop};
    (void)ctx.spawn(quiet_watcher(ctx, std::move(inputs)), "quiet_watcher");
}

}  // namespace tulv::tray::quiet
