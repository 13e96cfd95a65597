// The activity kept by this installation: the day being recorded in memory
// (`recorded_day`), the summaries last uploaded per day (`uploaded_days`),
// the lock that serialises every batch of day-file writes with the purge
// (`day_file_lock`, always taken before `recorded_day`), and the wake-up of
// the activity upload (`activity_changed`).
//
// The attention loop and the now-playing tracker change the recorded day;
// the upload, the timeline and the conversation read days through
// `activity_day_cached` (the recorded day from memory, every other from its
// file). Switching recording off purges everything; files older than a year
// are pruned once per loop start.
//
// Everything here blocks on files: the blocking pool, or threads that may
// block. `recorded_day` is never held while a file is read or written.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"
#include "base/wake.h"
#include "desktop/day_file.h"
#include "log/logger.h"

namespace tulv::desktop::recorded_day {

inline constexpr std::string_view kActivityFolder = "work/app/activity";
inline constexpr std::string_view kCannotSerialize = "无法序列化电脑活动。";
inline constexpr std::string_view kCannotSave = "无法保存电脑活动。";
// A year of files stays: today's and those of the 365 days before it.
inline constexpr int kRetentionDays = 365;

struct ActivityStore {
    ActivityStore(std::filesystem::path data_dir, log::Logger logger);
    ActivityStore(const ActivityStore&) = delete;
    ActivityStore& operator=(const ActivityStore&) = delete;

    const std::filesystem::path folder;
    const log::Logger logger;
    Guarded<std::optional<day_file::ActivityDay>> recorded_day;
    // Per day text, the JSON of the summary last sent for it.
    Guarded<std::map<std::string, std::string>> uploaded_days;
    Guarded<bool> day_file_lock;
    SinglePermit activity_changed;
};

// The day of `date`: a snapshot of the recorded day at `now` when it is that
// day, else its file.
day_file::DayFile activity_day_cached(ActivityStore& store, day_file::Date date, std::int64_t now);

// Today's file when it will be needed: no recorded day, or one of another
// date. Read with the lock released.
std::optional<day_file::DayFile> preread_day(ActivityStore& store, day_file::Date date);

// Told after the saves that moved the recorded day to a new date.
class DayWatcher {
public:
    virtual ~DayWatcher() = default;
    virtual void day_changed() = 0;
};

// Changes the recorded day of `date` under its lock: the day is made from
// its file when none is recorded, or moved to `date` first (the file read
// with the lock released). `change` may queue saves; they are made after
// the lock is released, with the final saves of a move, and `day_changed`
// runs after a move. Nothing happens when the lock is broken.
void change_recorded_day(ActivityStore& store, day_file::Date date, std::int64_t now, day_file::Instant instant,
                         const std::function<void(day_file::ActivityDay&, std::vector<day_file::DayWrite>&)>& change,
                         const std::function<void()>& day_changed);

// Saves the requests in order. A request needs a recorded day (of any date):
// after a purge the rest of the batch is dropped rather than bringing files
// back. Failures are silent; the day keeps its saved version, so the next
// request writes again.
void save_day_files(ActivityStore& store, std::vector<day_file::DayWrite> writes);

// Wakes the activity upload.
void notify_activity_changed(ActivityStore& store);

// Forgets the recorded day and the uploaded summaries and removes the
// activity folder with everything in it (`activity_purge_failed` when it
// cannot).
void purge_activity(ActivityStore& store);

// Deletes the day files dated before `today` minus 365 days; other files
// stay.
void prune_old_days(const std::filesystem::path& folder, day_file::Date today);

}  // namespace tulv::desktop::recorded_day
