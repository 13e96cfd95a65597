#include "desktop/attention_loop.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>

#include "base/runtime.h"

namespace tulv::desktop::attention_loop {

using day_file::ActivityDay;
using day_file::DayWrite;

std::int64_t SystemClock::unix_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

day_file::Instant SystemClock::instant() { return std::chrono::steady_clock::now(); }

AttentionRecorder::AttentionRecorder(recorded_day::ActivityStore& store, Senses& senses, Clock& clock,
                                     recorded_day::DayWatcher& days)
    : m_store(store), m_senses(senses), m_clock(clock), m_days(days) {}

void AttentionRecorder::start() {
    recorded_day::prune_old_days(m_store.folder, day_file::local_date(m_clock.unix_now()));
    m_was_recording = true;
    m_presence_at = 0;
}

std::optional<Foreground> AttentionRecorder::tick(const std::optional<AttentionSettings>& settings, bool enabled) {
    if (!settings) return std::nullopt;
    const std::int64_t now = m_clock.unix_now();
    if (!enabled) {
        if (m_was_recording) {
            m_was_recording = false;
            recorded_day::purge_activity(m_store);
        }
        return Foreground{NoWindow{}};
    }
    m_was_recording = true;
    if (const auto away = away_since(now)) {
        record_sample(AwaySince{*away}, now);
        return Foreground{NoWindow{}};
    }
    Foreground seen = foreground(*settings);
    if (const auto* window = std::get_if<ForegroundWindow>(&seen))
        record_sample(Seen{*window}, now);
    else
        record_sample(Unseen{}, now);
    return seen;
}

std::optional<std::int64_t> AttentionRecorder::away_since(std::int64_t now) {
    const Presence presence = m_senses.presence();
    if (presence.locked) return now;
    const std::int64_t idle = presence.idle_seconds;
    if (idle >= kAwayAfter && idle < kPresenceChecksUntil) {
        // The cheap sign first; the full-screen measurement asks the window
        // manager several questions.
        bool present = m_senses.sound_playing();
        if (!present) {
            auto info = m_senses.read_foreground(true);
            present = info && *info && (*info)->full_screen;
        }
        if (present) m_presence_at = now;
    }
    const std::int64_t last_active = std::max(now - idle, m_presence_at);
    if (now - last_active >= kAwayAfter) return last_active;
    return std::nullopt;
}

Foreground AttentionRecorder::foreground(const AttentionSettings& settings) {
    auto info = m_senses.read_foreground(false);
    if (!info) return info.error();
    if (!*info) return NoWindow{};
    if (!attention_settings::passes_attention_filters(settings, (*info)->window)) return NoWindow{};
    return (*info)->window;
}

namespace {

bool same_window(const day_file::Span& span, const ForegroundWindow& window) {
    return span.app == window.app && span.process == window.process && span.title == window.title;
}

void see(ActivityDay& day, const ForegroundWindow& window, std::int64_t now) {
    day_file::end_away(day, now);
    if (day.open_span && now - day.open_span->end <= kSpanGap && same_window(*day.open_span, window)) {
        day.open_span->end = now + 1;
        day.bump();
        return;
    }
    if (day.open_span) {
        day_file::Span old = std::move(*day.open_span);
        day.open_span.reset();
        if (old.end - old.start >= day_file::kMinimumSeconds) day.day.spans.push_back(std::move(old));
    }
    day.open_span = day_file::Span{window.app, window.process, window.title, now, now + 1};
    day.bump();
}

void away(ActivityDay& day, std::int64_t since, std::int64_t now) {
    day_file::end_open_span(day, since);
    if (!day.away_since) {
        day.away_since = std::min(since, now);
        day.bump();
    }
}

}  // namespace

void AttentionRecorder::apply(ActivityDay& day, const Sample& sample, std::int64_t now) {
    if (const auto* seen = std::get_if<Seen>(&sample)) {
        see(day, seen->window, now);
    } else if (std::holds_alternative<Unseen>(sample)) {
        day_file::close_open_records(day, now);
    } else {
        away(day, std::get<AwaySince>(sample).since, now);
    }
}

void AttentionRecorder::record_sample(const Sample& sample, std::int64_t now) {
    const auto instant = m_clock.instant();
    recorded_day::change_recorded_day(
        m_store, day_file::local_date(now), now, instant,
        [&](ActivityDay& day, std::vector<DayWrite>& writes) {
            apply(day, sample, now);
            if (day.version != day.saved_version && instant - day.saved_at >= kSaveEvery) {
                day.saved_at = instant;
                writes.push_back(day_file::day_write_now(day, now));
            }
        },
        [this] { m_days.day_changed(); });
}

namespace {

std::optional<ForegroundWindow> window_of(const Foreground& foreground) {
    if (const auto* window = std::get_if<ForegroundWindow>(&foreground)) return *window;
    return std::nullopt;
}

}  // namespace

bool foreground_differs(const core::AppSnapshot& state, const Foreground& foreground) {
    if (const auto* error = std::get_if<std::string>(&foreground)) return state.attentionError != *error;
    return state.attention != window_of(foreground) || state.attentionError.has_value();
}

bool apply_foreground(core::AppSnapshot& state, const Foreground& foreground) {
    if (!foreground_differs(state, foreground)) return false;
    if (const auto* error = std::get_if<std::string>(&foreground)) {
        state.attentionError = *error;
    } else {
        state.attention = window_of(foreground);
        state.attentionError.reset();
    }
    return true;
}

Task<void> attention_loop(LoopWiring wiring) {
    AttentionRecorder* recorder = &wiring.recorder;
    std::function<void()> start = [recorder] { recorder->start(); };
    co_await blocking(wiring.blocking_pool, std::move(start));
    for (;;) {
        co_await sleep_for(kTickEvery);
        const auto settings = wiring.state.settings();
        const bool enabled = settings && wiring.state.enabled();
        std::function<std::optional<Foreground>()> tick = [recorder, &settings, enabled] {
            return recorder->tick(settings, enabled);
        };
        auto seen = co_await blocking(wiring.blocking_pool, std::move(tick));
        if (seen) wiring.state.publish(*seen);
    }
}

}  // namespace tulv::desktop::attention_loop
