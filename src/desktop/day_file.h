// One local day of recorded activity: the foreground spans, the away periods
// and the music, as the day's file holds them (`DayFile`), and the day being
// recorded in memory (`ActivityDay`) with the rules that turn it into a file
// at a moment (`snapshot_day`), close it (`close_open_records`) and move it to
// the next date (`roll_over_day`).
//
// The file's reader is strict about types and lenient about extra keys: any
// fault anywhere reads the whole file as an empty day, never as an error, so a
// damaged file costs that day's history and nothing else; the next save
// replaces it. Times are whole Unix seconds; the local date only names the
// file.
//
// Pure but for `read_day_file` (blocking: one file read). Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/record.h"

namespace tulv::desktop::day_file {

using Date = std::chrono::year_month_day;
using Instant = std::chrono::steady_clock::time_point;

// A record shorter than this many seconds is not kept.
inline constexpr std::int64_t kMinimumSeconds = 5;
// Larger files are not ours (a day of one-second spans with long titles
// stays far below): they read as an empty day instead of filling memory.
inline constexpr std::size_t kMaxDayFileBytes = 64u << 20;

struct Span {
    std::string app;
    std::string process;
    std::string title;
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const Span&) const = default;
};
BOOST_DESCRIBE_STRUCT(Span, (), (app, process, title, start, end))
constexpr record::Rules json_rules(const Span*) { return {.array_form = true}; }

struct Away {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const Away&) const = default;
};
BOOST_DESCRIBE_STRUCT(Away, (), (start, end))
constexpr record::Rules json_rules(const Away*) { return {.array_form = true}; }

struct Play {
    std::string title;
    std::string artist;
    std::int64_t start = 0;
    // None while the track still plays; written as null.
    std::optional<std::int64_t> end;
    bool operator==(const Play&) const = default;
};
BOOST_DESCRIBE_STRUCT(Play, (), (title, artist, start, end))
constexpr record::Rules json_rules(const Play*) { return {.array_form = true}; }

struct DayFile {
    std::vector<Span> spans;
    std::vector<Away> away;
    std::vector<Play> music;
    bool operator==(const DayFile&) const = default;
};
BOOST_DESCRIBE_STRUCT(DayFile, (), (spans, away, music))
constexpr record::Rules json_rules(const DayFile*) { return {.array_form = true}; }

// "%Y-%m-%d".
std::string day_key(Date date);
// The date a "%Y-%m-%d" text names (four-digit year, two-digit month and
// day); none for any other text or a date that does not exist.
std::optional<Date> parse_day_key(std::string_view text);

// The local calendar date of a Unix second, and the Unix second of the local
// midnight that starts a date (the earlier one where midnight repeats; where a
// clock change skips it, the first second that exists).
Date local_date(std::int64_t unix_seconds);
std::int64_t local_midnight(Date date);
// "2025-05-01T09:30:00+08:00": the instant in local time with its offset
// (+00:00 for zero), whole seconds; "" for an instant outside the calendar.
std::string rfc3339_local(std::int64_t unix_seconds);

// The file's text as a day; an empty day for any fault.
DayFile parse_day_file(std::string_view text);
// Compact JSON, every key present, in the field order above.
std::string write_day_file(const DayFile& day);
// The file of `date` in `folder`; an empty day when it is missing, unreadable
// or malformed.
DayFile read_day_file(const std::filesystem::path& folder, Date date);
std::filesystem::path day_path(const std::filesystem::path& folder, Date date);

// The day being recorded.
struct ActivityDay {
    std::optional<std::int64_t> away_since;
    DayFile day;
    std::filesystem::path folder;
    std::optional<Span> open_span;
    // The track in progress: title and artist.
    std::optional<std::pair<std::string, std::string>> track;
    Instant saved_at{};
    std::uint64_t version = 0;
    std::uint64_t saved_version = 0;
    Date date{};

    // One more change (the counter stops at its largest value).
    void bump();
};

ActivityDay new_activity_day(DayFile content, std::filesystem::path folder, Date date, Instant now);

// The recorded day as it would be saved at `now`: the open span when it
// lasted at least 5 s, the away period in progress when it did.
DayFile snapshot_day(const ActivityDay& day, std::int64_t now);

// Ends the open span at `t`, never later than it was last observed,
// keeping it when it lasted at least 5 s.
void end_open_span(ActivityDay& day, std::int64_t t);

// Ends the away period in progress at `t`, keeping it when it lasted at
// least 5 s.
void end_away(ActivityDay& day, std::int64_t t);

// Ends the open span (never lengthened past its last observed second) and
// the away period at `t`, keeping each that lasted at least 5 s.
void close_open_records(ActivityDay& day, std::int64_t t);

// One request to save a day.
struct DayWrite {
    bool only_if_newer = false;
    std::uint64_t version = 0;
    std::filesystem::path folder;
    DayFile day;
    Date date{};
};

DayWrite day_write_now(const ActivityDay& day, std::int64_t now);

// Moves the record to `date` (called under the recorded day's lock): the old
// day closed at the midnight that starts `date` and queued for its final
// save, the new day's content taken from `content`, the track in progress
// reopened at `now`. Nothing happens, and no request comes back, when the
// record already has that date.
std::vector<DayWrite> roll_over_day(ActivityDay& day, Date date, std::int64_t now, DayFile content, Instant instant);

}  // namespace tulv::desktop::day_file
