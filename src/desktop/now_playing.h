// The now-playing tracker: every 5 s, while the player allows recording, it
// asks the media players which track plays, publishes it as the companion
// state's `nowPlaying`, records plays in the day being recorded (one `Play`
// per stretch of one title and artist), and plays the "music_started"
// reaction when music starts after a poll without music.
//
// `poll_once` is one poll's work, blocking (the read, the day file, the
// publication); the task runs it every 5 s. The clock is injected.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/snapshot.h"
#include "base/async.h"
#include "base/result.h"
#include "desktop/attention_loop.h"
#include "desktop/recorded_day.h"

namespace tulv::desktop::now_playing {

using core::NowPlaying;

inline constexpr std::chrono::seconds kPollEvery{5};
inline constexpr std::string_view kMusicStarted = "music_started";

enum class LastMusic { not_observed, no_music, music };

// The first playing session with a title; none.
std::optional<NowPlaying> current_track(const Result<std::vector<NowPlaying>>& sessions);

// Records the track (or none) in the day at `now`; the day moves to the date
// of `now` first. Saves what changed; `day_changed` runs after the saves of
// a poll that moved the day to a new date.
void record_music(recorded_day::ActivityStore& store, const std::optional<NowPlaying>& track, std::int64_t now,
                  day_file::Instant instant, const std::function<void()>& day_changed);

// What the tracker reads and tells at each poll.
class TrackerState : public recorded_day::DayWatcher {
public:
    // The player's `activityEnabled`.
    virtual bool enabled() = 0;
    // The media sessions now (blocking).
    virtual Result<std::vector<NowPlaying>> read_sessions() = 0;
    // Stores the track in the companion state when it differs.
    virtual void publish(const std::optional<NowPlaying>& track) = 0;
    // Music started after a poll without music.
    virtual void music_started() = 0;
};

struct TrackerWiring {
    recorded_day::ActivityStore& store;
    Executor blocking_pool;
    TrackerState& state;
    attention_loop::Clock& clock;
};

// One poll (blocking): read, record, publish, react; `last` carries what
// the previous poll saw.
void poll_once(TrackerWiring& wiring, LastMusic& last);

// The task: a poll every 5 s after the previous one's work.
Task<void> track_now_playing(TrackerWiring wiring);

}  // namespace tulv::desktop::now_playing
