#include "desktop/day_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <limits>

#include "base/read_file.h"
#include "base/record_json.h"

namespace tulv::desktop::day_file {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::uint64_t next_version(std::uint64_t version) {
    return version == std::numeric_limits<std::uint64_t>::max() ? version : version + 1;
}

bool two_digits(std::string_view text) {
    return text.size() == 2 && std::isdigit(static_cast<unsigned char>(text[0])) &&
           std::isdigit(static_cast<unsigned char>(text[1]));
}

}  // namespace

void ActivityDay::bump() { version = next_version(version); }

std::string day_key(Date date) {
    return fmt::format("{:04}-{:02}-{:02}", int(date.year()), unsigned(date.month()), unsigned(date.day()));
}

std::optional<Date> parse_day_key(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = text.substr(0, 4);
    if (!std::all_of(year.begin(), year.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    if (!two_digits(text.substr(5, 2)) || !two_digits(text.substr(8, 2))) return std::nullopt;
    const int y = std::stoi(std::string(year));
    const unsigned m = unsigned(std::stoi(std::string(text.substr(5, 2))));
    const unsigned d = unsigned(std::stoi(std::string(text.substr(8, 2))));
    const Date date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
    if (!date.ok()) return std::nullopt;
    return date;
}

Date local_date(std::int64_t unix_seconds) {
    const std::time_t at = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    if (!localtime_r(&at, &local)) return Date{std::chrono::year(1970), std::chrono::January, std::chrono::day(1)};
    return Date{std::chrono::year(local.tm_year + 1900), std::chrono::month(unsigned(local.tm_mon + 1)),
                std::chrono::day(unsigned(local.tm_mday))};
}

std::int64_t local_midnight(Date date) {
    // Asking for 00:00 with both offsets and keeping the earlier answer that
    // still falls on the date covers the repeated midnight; where midnight
    // does not exist mktime moves forward to the first second that does.
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const int dst : {0, 1}) {
        std::tm local{};
        local.tm_year = int(date.year()) - 1900;
        local.tm_mon = int(unsigned(date.month())) - 1;
        local.tm_mday = int(unsigned(date.day()));
        local.tm_isdst = dst;
        const std::time_t at = std::mktime(&local);
        if (at == std::time_t(-1)) continue;
        if (local_date(at) == date) best = std::min<std::int64_t>(best, at);
    }
    if (best != std::numeric_limits<std::int64_t>::max()) return best;
    std::tm local{};
    local.tm_year = int(date.year()) - 1900;
    local.tm_mon = int(unsigned(date.month())) - 1;
    local.tm_mday = int(unsigned(date.day()));
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::string rfc3339_local(std::int64_t unix_seconds) {
    const std::time_t at = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    if (!localtime_r(&at, &local) || local.tm_year + 1900 > 9999 || local.tm_year + 1900 < 0) return {};
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                       minutes / 60, minutes % 60);
}

DayFile parse_day_file(std::string_view text) {
    // The JSON reader would skip a byte-order mark; our files never carry one.
    if (text.starts_with(kByteOrderMark) || text.size() > kMaxDayFileBytes) return {};
    auto day = record::read_json<DayFile>(text);
    return day ? std::move(*day) : DayFile{};
}

std::string write_day_file(const DayFile& day) { return record::write_json(day); }

std::filesystem::path day_path(const std::filesystem::path& folder, Date date) {
    return folder / (day_key(date) + ".json");
}

DayFile read_day_file(const std::filesystem::path& folder, Date date) {
    auto text = read_file(day_path(folder, date), kMaxDayFileBytes);
    return text ? parse_day_file(*text) : DayFile{};
}

ActivityDay new_activity_day(DayFile content, std::filesystem::path folder, Date date, Instant now) {
    ActivityDay day;
    day.day = std::move(content);
    day.folder = std::move(folder);
    day.saved_at = now;
    day.date = date;
    return day;
}

DayFile snapshot_day(const ActivityDay& day, std::int64_t now) {
    DayFile out = day.day;
    if (day.open_span && day.open_span->end - day.open_span->start >= kMinimumSeconds)
        out.spans.push_back(*day.open_span);
    if (day.away_since && now - *day.away_since >= kMinimumSeconds) out.away.push_back({*day.away_since, now});
    return out;
}

void end_open_span(ActivityDay& day, std::int64_t t) {
    if (!day.open_span) return;
    Span span = std::move(*day.open_span);
    day.open_span.reset();
    span.end = std::clamp(t, span.start, std::max(span.start, span.end));
    if (span.end - span.start >= kMinimumSeconds) day.day.spans.push_back(std::move(span));
    day.bump();
}

void end_away(ActivityDay& day, std::int64_t t) {
    if (!day.away_since) return;
    const std::int64_t since = *day.away_since;
    day.away_since.reset();
    if (t - since >= kMinimumSeconds) day.day.away.push_back({since, t});
    day.bump();
}

void close_open_records(ActivityDay& day, std::int64_t t) {
    end_open_span(day, t);
    end_away(day, t);
}

DayWrite day_write_now(const ActivityDay& day, std::int64_t now) {
    return {true, day.version, day.folder, snapshot_day(day, now), day.date};
}

std::vector<DayWrite> roll_over_day(ActivityDay& day, Date date, std::int64_t now, DayFile content, Instant instant) {
    if (day.date == date) return {};
    const std::int64_t cut = local_midnight(date);
    close_open_records(day, cut);
    if (!day.day.music.empty() && !day.day.music.back().end) day.day.music.back().end = cut;
    std::vector<DayWrite> writes;
    writes.push_back({false, day.version, day.folder, snapshot_day(day, cut), day.date});
    day.day = std::move(content);
    day.date = date;
    if (day.track) day.day.music.push_back({day.track->first, day.track->second, now, std::nullopt});
    day.bump();
    day.saved_at = instant;
    writes.push_back(day_write_now(day, now));
    return writes;
}

}  // namespace tulv::desktop::day_file
