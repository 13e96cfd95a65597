#include "desktop/recorded_day.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "base/atomic_write.h"

namespace tulv::desktop::recorded_day {

using day_file::ActivityDay;
using day_file::DayFile;
using day_file::DayWrite;

ActivityStore::ActivityStore(std::filesystem::path data_dir, log::Logger logger_)
    : folder(data_dir / kActivityFolder), logger(std::move(logger_)) {}

DayFile activity_day_cached(ActivityStore& store, day_file::Date date, std::int64_t now) {
    {
        auto day = store.recorded_day.lock();
        if (day && **day && (**day)->date == date) return day_file::snapshot_day(***day, now);
    }
    return day_file::read_day_file(store.folder, date);
}

std::optional<DayFile> preread_day(ActivityStore& store, day_file::Date date) {
    {
        auto day = store.recorded_day.lock();
        if (!day || (**day && (**day)->date == date)) return std::nullopt;
    }
    return day_file::read_day_file(store.folder, date);
}

namespace {

enum class Next { write, skip, stop };

Next check_request(ActivityStore& store, const DayWrite& write) {
    auto day = store.recorded_day.lock();
    if (!day || !**day) return Next::stop;
    const ActivityDay& recorded = ***day;
    if (write.only_if_newer && recorded.date == write.date && recorded.saved_version >= write.version)
        return Next::skip;
    return Next::write;
}

void mark_saved(ActivityStore& store, const DayWrite& write) {
    auto day = store.recorded_day.lock();
    if (!day || !**day) return;
    ActivityDay& recorded = ***day;
    if (recorded.date != write.date || recorded.saved_version >= write.version) return;
    recorded.saved_version = write.version;
    recorded.saved_at = std::chrono::steady_clock::now();
}

Result<> write_request(const DayWrite& write) {
    std::string text;
    try {
        text = day_file::write_day_file(write.day);
    } catch (...) {
        return fail(std::string(kCannotSerialize));
    }
    if (!atomic_write_file(day_file::day_path(write.folder, write.date), text)) return fail(std::string(kCannotSave));
    return {};
}

}  // namespace

void save_day_files(ActivityStore& store, std::vector<DayWrite> writes) {
    if (writes.empty()) return;
    auto batch = store.day_file_lock.lock();
    if (!batch) return;
    for (const auto& write : writes) {
        const Next next = check_request(store, write);
        if (next == Next::stop) break;
        if (next == Next::skip) continue;
        // A failed request is dropped; the day keeps its saved version.
        if (write_request(write) && write.only_if_newer) mark_saved(store, write);
    }
}

void change_recorded_day(ActivityStore& store, day_file::Date date, std::int64_t now, day_file::Instant instant,
                         const std::function<void(ActivityDay&, std::vector<DayWrite>&)>& change,
                         const std::function<void()>& day_changed) {
    std::optional<DayFile> content = preread_day(store, date);
    std::vector<DayWrite> writes;
    bool moved = false;
    for (;;) {
        {
            auto locked = store.recorded_day.lock();
            if (!locked) return;
            auto& recorded = **locked;
            if ((recorded && recorded->date == date) || content) {
                if (!recorded) {
                    recorded = day_file::new_activity_day(std::move(*content), store.folder, date, instant);
                } else if (recorded->date != date) {
                    writes = day_file::roll_over_day(*recorded, date, now, std::move(*content), instant);
                    moved = true;
                }
                change(*recorded, writes);
                break;
            }
        }
        // The recorded day changed after the look before the lock.
        content = day_file::read_day_file(store.folder, date);
    }
    save_day_files(store, std::move(writes));
    if (moved && day_changed) day_changed();
}

void notify_activity_changed(ActivityStore& store) { store.activity_changed.signal(); }

void purge_activity(ActivityStore& store) {
    auto batch = store.day_file_lock.lock_ignoring_poison();
    if (auto day = store.recorded_day.lock()) (*day)->reset();
    if (auto uploaded = store.uploaded_days.lock(); uploaded && !(*uploaded)->empty()) (*uploaded)->clear();
    std::error_code error;
    if (!std::filesystem::exists(store.folder, error) && !error) return;
    std::filesystem::remove_all(store.folder, error);
    if (error)
        log::log_event(store.logger, log::LogModule::app, log::LogLevel::warn, "activity_purge_failed", std::nullopt,
                       nlohmann::json::object());
}

void prune_old_days(const std::filesystem::path& folder, day_file::Date today) {
    const auto cut_off = day_file::Date(std::chrono::sys_days(today) - std::chrono::days(kRetentionDays));
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto& entry = *it;
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".json")) continue;
        const auto date = day_file::parse_day_key(std::string_view(name).substr(0, name.size() - 5));
        if (!date || std::chrono::sys_days(*date) >= std::chrono::sys_days(cut_off)) continue;
        std::error_code ignored;
        std::filesystem::remove(entry.path(), ignored);
    }
}

}  // namespace tulv::desktop::recorded_day
