// Desktop awareness as the application holds it: the recorded activity, the
// attention filters of the last companion start, and the desktop's senses
// (given by the start-up when the record is made; none in tests of other
// parts, which then start no attention loop).
//
// `start_awareness` is the attention step of a companion start: it loads
// `config/attention.json` on the blocking pool and, only when that works,
// starts the attention loop, the now-playing tracker and the activity upload,
// whose handles join the companion tasks (the next start aborts them).
// `activity_stop` is exit's step; `notify_activity_changed` the settings
// save's. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/guarded.h"
#include "base/result.h"
#include "base/runtime.h"
#include "core/snapshot.h"
#include "desktop/attention_settings.h"
#include "desktop/awareness_sources.h"
#include "desktop/foreground.h"
#include "desktop/recorded_day.h"
#include "desktop/screen_snapshot.h"

namespace tulv::desktop {
struct Context;
}
namespace tulv::os {
class ScreenGrabber;
}

namespace tulv::desktop {

// The character's reaction to a trigger ("music_started"); the application
// plays it.
class Reactions {
public:
    virtual ~Reactions() = default;
    virtual void react(std::string_view trigger) = 0;
};

struct Awareness {
    Awareness(std::filesystem::path data_dir, log::Logger logger, AwarenessSources sources, Reactions& reactions);

    recorded_day::ActivityStore activity;
    Guarded<attention_settings::AttentionSettings> attention_settings{
        attention_settings::default_attention_settings()};
    const std::shared_ptr<Senses> senses;
    // The screen for the outreach snapshot; none: no snapshot.
    const std::shared_ptr<os::ScreenGrabber> screen;
    // How long an outreach turn waits for that snapshot before it goes
    // without one. Tests of the real grab under the sanitizers on a busy
    // machine give it longer; what the grab costs is a benchmark's figure.
    std::chrono::milliseconds outreach_screen_limit = screen_snapshot::kOutreachLimit;
    // The media sessions; none: no tracker.
    const std::shared_ptr<MediaSessions> media;
    Reactions& reactions;
    // Counts the companion starts: only the last one's tasks may stay.
    std::atomic<std::uint64_t> generation{0};
};

// Starts the task that loads the filters and then the awareness tasks.
TaskHandle start_awareness(Context& ctx);

// One upload pass, as the upload task runs it.
Task<Result<>> upload_pass(Context& ctx);

// Exit's activity stop: the recorded day saved, then one upload pass.
Task<void> activity_stop(Context& ctx);

// Wakes the activity upload (a saved setting may have switched recording).
void notify_activity_changed(Context& ctx);

// Whether another program's sound is audible, checked on the blocking pool;
// false without senses or when the check fails.
Task<bool> sound_playing(Context& ctx);

// The recording switch; off when the settings cannot be read.
bool activity_enabled(Context& ctx);

}  // namespace tulv::desktop
