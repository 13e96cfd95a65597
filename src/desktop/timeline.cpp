#include "desktop/timeline.h"

#include <nlohmann/json.hpp>

namespace tulv::desktop::timeline {
namespace {

using Json = nlohmann::json;

Json time_text(std::int64_t at) { return day_file::rfc3339_local(at); }

Json timeline_of(const day_file::DayFile& day, day_file::Date date) {
    Json spans = Json::array(), away = Json::array(), music = Json::array();
    for (const auto& span : day.spans)
        spans.push_back({{"app", span.app},
                         {"end", time_text(span.end)},
                         {"process", span.process},
                         {"start", time_text(span.start)},
                         {"title", span.title}});
    for (const auto& period : day.away) away.push_back({{"end", time_text(period.end)}, {"start", time_text(period.start)}});
    for (const auto& play : day.music)
        music.push_back({{"artist", play.artist},
                         {"end", play.end ? time_text(*play.end) : Json(nullptr)},
                         {"start", time_text(play.start)},
                         {"title", play.title}});
    return {{"away", std::move(away)}, {"day", day_file::day_key(date)}, {"music", std::move(music)}, {"spans", std::move(spans)}};
}

}  // namespace

Result<Json> read_activity_timeline(recorded_day::ActivityStore& store, std::string_view day, std::int64_t now) {
    const auto date = day_file::parse_day_key(day);
    if (!date) return fail(std::string(kInvalidDate));
    return timeline_of(recorded_day::activity_day_cached(store, *date, now), *date);
}

}  // namespace tulv::desktop::timeline
