#include "desktop/day_summary.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/utf8.h"

namespace tulv::desktop::day_summary {
namespace {

using Json = nlohmann::json;
using day_file::DayFile;
using day_file::Span;

std::string cut(const std::string& text, std::size_t scalars) { return std::string(utf8::take_scalars(text, scalars)); }

Json apps_of(const DayFile& day) {
    std::map<std::pair<std::string, std::string>, std::int64_t> totals;
    for (const Span& span : day.spans) totals[{span.app, span.process}] += span.end - span.start;
    std::vector<std::pair<std::pair<std::string, std::string>, std::int64_t>> groups(totals.begin(), totals.end());
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first.first < b.first.first;
    });
    Json apps = Json::array();
    for (const auto& [key, seconds] : groups) {
        if (seconds < kListedSeconds) continue;
        if (apps.size() == kMaxApps) break;
        apps.push_back({{"app", key.first}, {"minutes", minutes_of(seconds)}, {"process", key.second}});
    }
    return apps;
}

Json spans_of(const DayFile& day) {
    std::vector<const Span*> long_ones;
    for (const Span& span : day.spans)
        if (span.end - span.start >= kListedSeconds) long_ones.push_back(&span);
    std::stable_sort(long_ones.begin(), long_ones.end(),
                     [](const Span* a, const Span* b) { return a->end - a->start > b->end - b->start; });
    if (long_ones.size() > kMaxSpans) long_ones.resize(kMaxSpans);
    std::stable_sort(long_ones.begin(), long_ones.end(), [](const Span* a, const Span* b) { return a->start < b->start; });
    Json spans = Json::array();
    for (const Span* span : long_ones)
        spans.push_back({{"app", cut(span->app, 80)},
                         {"minutes", minutes_of(span->end - span->start)},
                         {"start", day_file::rfc3339_local(span->start)},
                         {"title", cut(span->title, 120)}});
    return spans;
}

Json music_of(const DayFile& day, std::int64_t now) {
    std::map<std::pair<std::string, std::string>, std::int64_t> totals;
    for (const auto& play : day.music) totals[{play.title, play.artist}] += play.end.value_or(now) - play.start;
    std::vector<std::pair<std::pair<std::string, std::string>, std::int64_t>> groups(totals.begin(), totals.end());
    // The map already orders by title, then artist: a stable sort by time keeps that for equal totals.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    Json music = Json::array();
    for (const auto& [key, seconds] : groups) {
        if (music.size() == kMaxMusic) break;
        music.push_back({{"artist", cut(key.second, 120)}, {"title", cut(key.first, 120)}});
    }
    return music;
}

std::size_t compact_size(const Json& summary) {
    return summary.dump(-1, ' ', false, Json::error_handler_t::replace).size();
}

}  // namespace

std::int64_t minutes_of(std::int64_t seconds) { return (seconds + 30) / 60; }

std::optional<Json> day_summary(const DayFile& day, std::int64_t now) {
    if (day.spans.empty()) return std::nullopt;
    std::int64_t active = 0;
    std::int64_t first = day.spans.front().start;
    std::int64_t last = day.spans.front().end;
    for (const Span& span : day.spans) {
        active += span.end - span.start;
        first = std::min(first, span.start);
        last = std::max(last, span.end);
    }
    Json summary = {{"activeMinutes", minutes_of(active)},
                    {"apps", apps_of(day)},
                    {"firstAt", day_file::rfc3339_local(first)},
                    {"lastAt", day_file::rfc3339_local(last)},
                    {"music", music_of(day, now)},
                    {"spans", spans_of(day)}};
    // Removing from the end of the least telling list first until it fits.
    for (const char* list : {"spans", "music", "apps"})
        while (compact_size(summary) > kMaxSummaryBytes && !summary[list].empty()) summary[list].erase(summary[list].size() - 1);
    return summary;
}

std::vector<RecentApp> recent_apps(const std::vector<Span>& spans, std::int64_t now) {
    const std::int64_t from = now - kRecentWindow;
    std::vector<std::pair<std::string, std::int64_t>> stretches;
    for (const Span& span : spans) {
        const std::int64_t overlap = std::min(now, span.end) - std::max(span.start, from);
        const std::string name = cut(span.app.empty() ? span.process : span.app, 80);
        if (overlap < 1 || name.empty()) continue;
        if (!stretches.empty() && stretches.back().first == name)
            stretches.back().second += overlap;
        else
            stretches.emplace_back(name, overlap);
    }
    std::vector<std::pair<std::string, std::int64_t>> kept;
    for (auto& stretch : stretches) {
        if (stretch.second < kListedSeconds) continue;
        if (!kept.empty() && kept.back().first == stretch.first)
            kept.back().second += stretch.second;
        else
            kept.push_back(std::move(stretch));
    }
    if (kept.size() > kMaxRecent) kept.erase(kept.begin(), kept.end() - kMaxRecent);
    std::vector<RecentApp> out;
    for (auto& [name, seconds] : kept) out.push_back({std::move(name), minutes_of(seconds)});
    return out;
}

std::optional<std::string> today_moment(const std::optional<Json>& summary) {
    const Json* listed = summary ? json_io::member(*summary, "apps") : nullptr;
    if (!listed || !listed->is_array()) return std::nullopt;
    Json apps = Json::array();
    for (const auto& app : *listed) {
        if (apps.size() == 5) break;
        apps.push_back(app);
    }
    const Json* minutes = json_io::member(*summary, "activeMinutes");
    return Json{{"activeMinutes", minutes ? *minutes : Json()}, {"apps", std::move(apps)}}.dump(
        -1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tulv::desktop::day_summary
