// The pure decisions behind the character's reactions and actions: whether
// she is free to act, what one trigger's reaction would play (a clip drawn
// from her reactions, a cooldown, an on-screen effect) and whether its
// cooldown still runs. The clock is the caller's: every decision takes the
// instant it is made at, so tests run on an injected clock.
//
// Pure; any thread.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/snapshot.h"
#include "characters/playback_state.h"

namespace tulv::characters::reactions {

using Clock = std::chrono::steady_clock;

inline constexpr std::string_view kCannotAct = "她正在说话，或不在桌面上。";
inline constexpr std::string_view kActionGone = "这个动作已不在她的菜单里。";
inline constexpr std::string_view kMediaBroken = "素材状态异常。";

// The pet is on the desktop and nothing is being said or prepared.
bool can_act(const core::AppSnapshot& state);

// A cooldown of `seconds` to the nearest nanosecond; none for zero, a
// negative number or one that is not finite. A value too large for a
// duration saturates at the longest one.
std::optional<Clock::duration> cooldown_of(double seconds);

// What one trigger's reaction would play with these media.
struct ReactionPlan {
    std::optional<Clock::duration> cooldown;
    // The reaction clip's id, drawn among the trigger's clips.
    std::optional<std::string> clip;
    bool effect = false;
    bool operator==(const ReactionPlan&) const = default;
};
ReactionPlan plan_reaction(const playback::CharacterMedia& media, std::string_view trigger,
                           const playback::DrawBelow& draw);

// True while the trigger's last reaction is less than `cooldown` before `now`.
bool cooldown_running(const playback::ReactionTimes& times, std::string_view trigger,
                      std::optional<Clock::duration> cooldown, Clock::time_point now);

// What a trigger's reaction would play now for the current character, read
// from the shared state one slot at a time (the media, then the reaction
// times). None when the media are absent, unusable or another character's,
// when there is neither a clip nor an effect, or while the cooldown runs.
// Records nothing: a reaction refused later must not restart its cooldown.
std::optional<ReactionPlan> due_reaction(playback::Sync& sync, std::string_view character_id,
                                         std::string_view trigger, const playback::DrawBelow& draw,
                                         Clock::time_point now);

// Marks the trigger's reaction as played at `now`; skipped when the slot is
// unusable (the reaction itself has already started).
void record_reaction(playback::Sync& sync, std::string_view trigger, Clock::time_point now);

// Whether the held media's menu has an action with this id, whichever
// character the media belong to: "这个动作已不在她的菜单里。" when not (also
// without media), "素材状态异常。" when the media slot is unusable.
Result<> check_menu_action(playback::Sync& sync, std::string_view action);

}  // namespace tulv::characters::reactions
