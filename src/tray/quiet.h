// Quiet mode: the character does not speak up unasked. Two sources are
// combined whenever the companion state is brought in line with the player
// settings: a stored period (`quietUntil`: an hour, until the next 08:00, or
// until switched off), and full-screen quiet, which also freezes her while
// `quietWhenFullscreen` is on and a full-screen program is in front.
//
// `set_quiet_mode` stores a period and applies it; `apply_quiet` recomputes
// `quiet`, `frozen` and the settings-derived fields of the companion state
// and, when quiet mode has just begun, stops her unprompted speech (a running
// arrival or summon turn, queued and playing observation replies). The
// watcher checks the desktop every 2 s and ends a period that ran out.
//
// Threads: `set_quiet_mode` writes the settings file, so it runs where
// blocking is allowed (the blocking pool); `apply_quiet` never blocks and
// runs anywhere. Lock order: reply queue, then settings, companion state and
// turn slot one at a time; the settings lock is never held while the reply
// queue is taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "settings/player_settings.h"

namespace tulv::tray {
struct Context;
}
namespace tulv::os {
class Desktop;
}

namespace tulv::tray::quiet {

enum class QuietChoice : std::uint8_t { hour, morning, forever, off };

inline constexpr std::string_view kNoMorning = "算不出明早 8 点。";
inline constexpr std::string_view kStopReason = "observation_stopped";
inline constexpr std::chrono::milliseconds kWatchPeriod{2'000};

using settings::player_settings::QuietUntil;

// The stored value of a choice at `now_ms` (milliseconds since 1970):
// `hour` an hour on, `morning` the next local 08:00 strictly after now,
// `forever`, and none for `off`. Only `morning` fails ("算不出明早 8 点。").
Result<std::optional<QuietUntil>> quiet_until_for(QuietChoice choice, std::int64_t now_ms);

// Whether the stored period holds at `now_ms`.
bool quiet_active(const std::optional<QuietUntil>& until, double now_ms);

// Stores the period of `choice` (validated, written to the settings file; a
// failed write leaves the settings in force as they were) and applies it.
// Blocking.
Result<> set_quiet_mode(const Context& ctx, QuietChoice choice);

// Brings `quiet`, `frozen`, `replyVolume`, `music`, `sounds` and `petCursor`
// in line with the settings and the full-screen flag and publishes; stops
// unprompted speech when quiet mode has just begun. Any thread.
Result<> apply_quiet(const Context& ctx);

// The time the watcher checks the stored period against: milliseconds since
// 1970. Tests give their own.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::int64_t now_ms() = 0;
};
// The system clock; one for the process.
WallClock& system_wall_clock();

// The watcher's view of the desktop and the time; tests give their own. Both
// outlive the watcher.
struct WatchInputs {
    // Whether a full-screen program is in front (blocking); none: never.
    os::Desktop* desktop = nullptr;
    WallClock& clock = system_wall_clock();
    std::chrono::milliseconds period = kWatchPeriod;
};

// What the watcher keeps between passes.
struct WatchState {
    bool failure_reported = false;
};

// One pass: reads the desktop (unless a capture is running, which keeps the
// last answer), ends an expired period or applies a changed full-screen
// state; failures are logged (`fullscreen_check_failed` once until a check
// succeeds, `quiet_update_failed`). Blocking.
void watch_pass(const Context& ctx, const WatchInputs& inputs, WatchState& state);

// The watcher task: a pass every period, on the blocking pool, until the
// program stops.
Task<void> quiet_watcher(const Context& ctx, WatchInputs inputs);

// Starts the watcher once on the runtime with the platform's full-screen
// check and the wall clock.
void spawn_quiet_watcher(const Context& ctx);

}  // namespace tulv::tray::quiet
