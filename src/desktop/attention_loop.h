// The recorder of desktop awareness. Once a second, while the player allows
// activity recording, it decides whether the player is at the computer
// (locked screen, or idle five minutes without sound or a full-screen window
// to show presence), finds the window in front, passes it through the
// attention filters and hands one sample to the recorded day, which turns
// samples into foreground spans and away periods and saves them at most every
// 30 s. It keeps the companion state's `attention` equal to what it sees, and
// purges everything recorded once recording is switched off.
//
// `AttentionRecorder::tick` is one tick's blocking work (on the blocking
// pool); `attention_loop` is the task that runs it every second and publishes
// the result. The clock is injected so tests step through time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/snapshot.h"
#include "base/async.h"
#include "desktop/attention_settings.h"
#include "desktop/foreground.h"
#include "desktop/recorded_day.h"

namespace tulv::desktop::attention_loop {

using attention_settings::AttentionSettings;
using attention_settings::ForegroundWindow;

// Idle this long without a sign of presence: away.
inline constexpr std::int64_t kAwayAfter = 300;
// Idle this long: sound and full-screen windows no longer show presence.
inline constexpr std::int64_t kPresenceChecksUntil = 10'800;
// The same window again within this many seconds extends its span.
inline constexpr std::int64_t kSpanGap = 10;
inline constexpr std::chrono::seconds kSaveEvery{30};
inline constexpr std::chrono::seconds kTickEvery{1};

// What a tick saw in front: nothing, a failure text, or a window.
struct NoWindow {
    bool operator==(const NoWindow&) const = default;
};
using Foreground = std::variant<NoWindow, std::string, ForegroundWindow>;

// What a tick hands to the recorded day.
struct Seen {
    ForegroundWindow window;
};
struct Unseen {};
struct AwaySince {
    std::int64_t since = 0;
};
using Sample = std::variant<Seen, Unseen, AwaySince>;

// The recorder's time: seconds since the Unix epoch for the day files, the
// steady instant for the saves' pace. Tests step it by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t unix_now() = 0;
    virtual day_file::Instant instant() = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t unix_now() override;
    day_file::Instant instant() override;
};

class AttentionRecorder {
public:
    // `days` hears of the saves of a tick that moved the recorded day to a
    // new date (it wakes the activity upload).
    AttentionRecorder(recorded_day::ActivityStore& store, Senses& senses, Clock& clock,
                      recorded_day::DayWatcher& days);

    // Once, before the first tick: prunes files older than a year.
    void start();
    // One tick: `settings` none when they cannot be read (the tick is
    // skipped and answers none), `enabled` the player's recording switch.
    std::optional<Foreground> tick(const std::optional<AttentionSettings>& settings, bool enabled);

    // The day-file step for one sample at `now`.
    void record_sample(const Sample& sample, std::int64_t now);

private:
    std::optional<std::int64_t> away_since(std::int64_t now);
    Foreground foreground(const AttentionSettings& settings);
    void apply(day_file::ActivityDay& day, const Sample& sample, std::int64_t now);

    recorded_day::ActivityStore& m_store;
    Senses& m_senses;
    Clock& m_clock;
    recorded_day::DayWatcher& m_days;
    bool m_was_recording = true;
    std::int64_t m_presence_at = 0;
};

// Whether the companion state shows something else than a tick saw: a new
// error text, or another window (none included) or a stale error.
bool foreground_differs(const core::AppSnapshot& state, const Foreground& foreground);
// Brings `attention` and `attentionError` in line with what a tick saw (an
// error keeps the window); true when something changed.
bool apply_foreground(core::AppSnapshot& state, const Foreground& foreground);

// What the loop reads before each tick and where it tells what it saw.
class LoopState {
public:
    virtual ~LoopState() = default;
    // None when the settings lock is broken.
    virtual std::optional<AttentionSettings> settings() = 0;
    // The player's `activityEnabled`; off when unreadable.
    virtual bool enabled() = 0;
    // Publishes a changed foreground to every window.
    virtual void publish(const Foreground& seen) = 0;
};

struct LoopWiring {
    AttentionRecorder& recorder;
    Executor blocking_pool;
    LoopState& state;
};

// The task: the start, then a tick every second until aborted.
Task<void> attention_loop(LoopWiring wiring);

}  // namespace tulv::desktop::attention_loop
