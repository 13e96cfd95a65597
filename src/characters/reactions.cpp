#include "characters/reactions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tulv::characters::reactions {

bool can_act(const core::AppSnapshot& state) {
    return state.overlayVisible && !state.replyRequestId && state.replyPending == 0 && !state.chat.busy;
}

std::optional<Clock::duration> cooldown_of(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    using Nanos = std::chrono::nanoseconds;
    const double nanos = std::round(seconds * 1e9);
    // 2^63 as a double: every smaller double converts to a 64-bit count exactly.
    constexpr double kLimit = 9223372036854775808.0;
    if (nanos >= kLimit) return Clock::duration::max();
    return std::chrono::duration_cast<Clock::duration>(Nanos{static_cast<Nanos::rep>(nanos)});
}

ReactionPlan plan_reaction(const playback::CharacterMedia& media, std::string_view trigger,
                           const playback::DrawBelow& draw) {
    ReactionPlan plan;
    const std::string key(trigger);
    if (auto it = media.reaction_cooldown.find(key); it != media.reaction_cooldown.end()) {
        plan.cooldown = cooldown_of(it->second);
    }
    if (auto it = media.manifest.reactions.find(key); it != media.manifest.reactions.end() && !it->second.empty()) {
        const auto& clips = it->second;
        plan.clip = clips[std::min(draw(clips.size()), clips.size() - 1)].id;
    }
    if (auto it = media.reaction_effects.find(key); it != media.reaction_effects.end()) plan.effect = it->second;
    return plan;
}

bool cooldown_running(const playback::ReactionTimes& times, std::string_view trigger,
                      std::optional<Clock::duration> cooldown, Clock::time_point now) {
    if (!cooldown) return false;
    const auto it = times.find(trigger);
    if (it == times.end()) return false;
    // A last instant after `now` (a clock read on another thread just before)
    // counts as no time elapsed.
    if (now <= it->second) return true;
    return now - it->second < *cooldown;
}

std::optional<ReactionPlan> due_reaction(playback::Sync& sync, std::string_view character_id,
                                         std::string_view trigger, const playback::DrawBelow& draw,
                                         Clock::time_point now) {
    std::shared_ptr<const playback::CharacterMedia> media;
    {
        auto held = sync.media.lock();
        if (!held) return std::nullopt;
        media = **held;
    }
    if (!media || media->manifest.characterId != character_id) return std::nullopt;
    ReactionPlan plan = plan_reaction(*media, trigger, draw);
    if (!plan.clip && !plan.effect) return std::nullopt;
    auto times = sync.reaction_times.lock();
    if (!times || cooldown_running(**times, trigger, plan.cooldown, now)) return std::nullopt;
    return plan;
}

void record_reaction(playback::Sync& sync, std::string_view trigger, Clock::time_point now) {
    auto times = sync.reaction_times.lock();
    if (!times) return;
    (**times)[std::string(trigger)] = now;
}

Result<> check_menu_action(playback::Sync& sync, std::string_view action) {
    std::shared_ptr<const playback::CharacterMedia> media;
    {
        auto held = sync.media.lock();
        if (!held) return fail(std::string(kMediaBroken));
        media = **held;
    }
    if (media) {
        const auto& actions = media->manifest.actions;
        if (std::ranges::any_of(actions, [&](const auto& a) { return a.id == action; })) return {};
    }
    return fail(std::string(kActionGone));
}

}  // namespace tulv::characters::reactions
