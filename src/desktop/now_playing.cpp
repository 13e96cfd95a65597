#include "desktop/now_playing.h"

#include "base/runtime.h"

namespace tulv::desktop::now_playing {

std::optional<NowPlaying> current_track(const Result<std::vector<NowPlaying>>& sessions) {
    if (!sessions) return std::nullopt;
    for (const auto& session : *sessions)
        if (session.playing && !session.title.empty()) return session;
    return std::nullopt;
}

void record_music(recorded_day::ActivityStore& store, const std::optional<NowPlaying>& track, std::int64_t now,
                  day_file::Instant instant, const std::function<void()>& day_changed) {
    std::optional<std::pair<std::string, std::string>> wanted;
    if (track) wanted = std::pair{track->title, track->artist};
    recorded_day::change_recorded_day(
        store, day_file::local_date(now), now, instant,
        [&](day_file::ActivityDay& day, std::vector<day_file::DayWrite>& writes) {
            if (day.track == wanted) return;
            auto& music = day.day.music;
            if (!music.empty() && !music.back().end) music.back().end = now;
            if (wanted) music.push_back({wanted->first, wanted->second, now, std::nullopt});
            day.track = wanted;
            day.bump();
            day.saved_at = instant;
            writes.push_back(day_file::day_write_now(day, now));
        },
        day_changed);
}

void poll_once(TrackerWiring& wiring, LastMusic& last) {
    auto& state = wiring.state;
    const bool on = state.enabled();
    std::optional<NowPlaying> track;
    if (on) {
        track = current_track(state.read_sessions());
        record_music(wiring.store, track, wiring.clock.unix_now(), wiring.clock.instant(),
                     [&state] { state.day_changed(); });
    }
    state.publish(track);
    if (track && last == LastMusic::no_music) state.music_started();
    last = !on ? LastMusic::not_observed : track ? LastMusic::music : LastMusic::no_music;
}

Task<void> track_now_playing(TrackerWiring wiring) {
    LastMusic last = LastMusic::not_observed;
    for (;;) {
        co_await sleep_for(kPollEvery);
        std::function<void()> poll = [&wiring, &last] { poll_once(wiring, last); };
        co_await blocking(wiring.blocking_pool, std::move(poll));
    }
}

}  // namespace tulv::desktop::now_playing
