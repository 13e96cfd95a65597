// Whether the character may speak first when the service asks for it: she
// must be on the desktop and quiet mode off, no entrance or reply under
// way, the player at the computer, and the program not just restarted for
// an update. The checks run in a fixed order and the first that applies is
// the reason to skip, logged as `outreach_skipped`; otherwise the outreach
// turn starts. The service is never told. The checks and the start run
// under the application's action lock, so that a typed message, a summon or
// an entrance cannot begin between a check and the outreach it allowed.
// Runs on the stream task.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "log/logger.h"

namespace tulv::game {

inline constexpr std::string_view kJustRestarted = "刚为更新重启，这次不主动开口。";
inline constexpr std::string_view kCompanionUnreadable = "无法读取陪伴状态。";
inline constexpr std::string_view kNotOnDesktop = "人物不在桌面上，这次不主动开口。";
inline constexpr std::string_view kSpeaking = "角色正在说话，这次不主动开口。";
inline constexpr std::string_view kBusy = "角色正忙，这次不主动开口。";
inline constexpr std::chrono::seconds kAwayLimit{600};
inline constexpr std::chrono::seconds kResumeQuiet{119};

struct OnDesktop {
    bool overlay_visible = false;
    bool quiet = false;
};

// What the gate reads; each is asked only when its check is reached.
class OutreachFacts {
public:
    virtual ~OutreachFacts() = default;
    // Takes the action lock; held from the first check to the turn start.
    virtual std::unique_lock<std::mutex> hold_actions() const = 0;
    // Time since a start that resumed after an update; none otherwise.
    virtual std::optional<std::chrono::steady_clock::duration> since_resumed() const = 0;
    virtual Result<OnDesktop> on_desktop() const = 0;
    virtual bool entrance_holding() const = 0;
    // A reply playing, prepared, waiting or pending.
    virtual bool character_is_speaking() const = 0;
    // "screen_locked", "idle" or none, for the given idle limit.
    virtual std::optional<std::string> away_reason(std::chrono::seconds idle_limit) const = 0;
    // Starts the outreach turn; false when the conversation refuses (a
    // reply is under way or another turn runs).
    virtual bool begin_turn(const std::string& outreach_id) const = 0;
};

// The reason to skip, or none once the turn has started.
std::optional<std::string> outreach_skip_reason(const OutreachFacts& facts, const std::string& outreach_id);

// The gate: a skip is logged, a start is not.
void outreach_gate(const OutreachFacts& facts, const log::Logger& logger, const std::string& outreach_id);

}  // namespace tulv::game
