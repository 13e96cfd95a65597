#include "desktop/activity_upload.h"

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <system_error>

#include "account/device.h"
#include "base/atomic_write.h"
#include "base/runtime.h"
#include "desktop/day_summary.h"
#include "log/logger.h"

namespace tulv::desktop::activity_upload {
namespace {

using Json = nlohmann::json;

void log_app(const UploadWiring& wiring, log::LogLevel level, std::string_view event, Json data) {
    log::log_event(wiring.store.logger, log::LogModule::app, level, event, std::nullopt, std::move(data));
}

// A day's summary as sent, and its text, by which a day sent before is known.
struct Summary {
    Json body;
    std::string text;
};

// The summary of `date`, none when the day has no spans.
Result<std::optional<Summary>> summary_of(recorded_day::ActivityStore& store, day_file::Date date, std::int64_t now) {
    const auto day = recorded_day::activity_day_cached(store, date, now);
    auto summary = day_summary::day_summary(day, now);
    if (!summary) return std::optional<Summary>{};
    try {
        std::string text = summary->dump();
        return std::optional<Summary>(Summary{std::move(*summary), std::move(text)});
    } catch (...) {
        return fail(std::string(kCannotSerializeSummary));
    }
}

bool already_sent(recorded_day::ActivityStore& store, const std::string& key, const std::string& text) {
    auto sent = store.uploaded_days.lock();
    if (!sent) return false;
    auto found = (*sent)->find(key);
    return found != (*sent)->end() && found->second == text;
}

void write_marker(const std::filesystem::path& marker) {
    std::error_code error;
    std::filesystem::create_directories(marker.parent_path(), error);
    (void)atomic_write_file(marker, "");
}

Task<Result<>> send_days(UploadWiring wiring, std::string device_path, std::filesystem::path marker) {
    const std::int64_t now = wiring.account.unix_now();
    const day_file::Date today = day_file::local_date(now);
    const day_file::Date yesterday{std::chrono::sys_days(today) - std::chrono::days(1)};
    const std::array<day_file::Date, 2> days = {yesterday, today};
    for (const day_file::Date date : days) {
        auto* store = &wiring.store;
        std::function<Result<std::optional<Summary>>()> read = [store, date, now] {
            return summary_of(*store, date, now);
        };
        auto summary = co_await blocking(wiring.blocking_pool, std::move(read));
        if (!summary) co_return std::unexpected(std::move(summary).error());
        if (!*summary) continue;
        const std::string key = day_file::day_key(date);
        const std::string& text = (*summary)->text;
        if (already_sent(wiring.store, key, text)) continue;
        std::optional<Json> body = std::move((*summary)->body);
        auto sent = co_await wiring.account.post(device_path + "/activity/" + key, std::move(body));
        if (!sent) co_return sent;
        std::function<void()> mark = [marker] { write_marker(marker); };
        co_await blocking(wiring.blocking_pool, std::move(mark));
        if (auto days = wiring.store.uploaded_days.lock()) (**days)[key] = text;
        log_app(wiring, log::LogLevel::info, "activity_uploaded", {{"bytes", text.size()}, {"day", key}});
    }
    co_return Result<>{};
}

Task<Result<>> remove_days(UploadWiring wiring, std::string device_path, std::filesystem::path marker) {
    std::function<bool()> exists = [marker] {
        std::error_code error;
        return std::filesystem::exists(marker, error);
    };
    const bool present = co_await blocking(wiring.blocking_pool, std::move(exists));
    if (!present) co_return Result<>{};
    auto removed = co_await wiring.account.post(device_path + "/activity/remove", std::nullopt);
    if (!removed) co_return removed;
    std::function<void()> unmark = [marker] {
        std::error_code error;
        std::filesystem::remove(marker, error);
    };
    co_await blocking(wiring.blocking_pool, std::move(unmark));
    log_app(wiring, log::LogLevel::info, "activity_removed", Json::object());
    co_return Result<>{};
}

}  // namespace

Task<Result<>> upload_activity(UploadWiring wiring) {
    if (!wiring.account.signed_in()) co_return Result<>{};
    std::function<Result<std::string>()> read_id = [account = &wiring.account] {
        return account->device_id();
    };
    auto id = co_await blocking(wiring.blocking_pool, std::move(read_id));
    if (!id) co_return std::unexpected(std::move(id).error());
    auto device_path = account::device::device_path(*id);
    if (!device_path) co_return std::unexpected(std::move(device_path).error());
    const auto marker = wiring.data_dir / kMarkerFile;
    if (!wiring.account.tracking_on())
        co_return co_await remove_days(std::move(wiring), std::move(*device_path), marker);
    co_return co_await send_days(std::move(wiring), std::move(*device_path), marker);
}

Task<void> activity_upload_task(UploadWiring wiring, std::chrono::steady_clock::duration first) {
    co_await sleep_for(first);
    std::optional<std::string> last_failure;
    for (;;) {
        auto pass = co_await upload_activity(wiring);
        if (!pass) {
            if (last_failure != pass.error())
                log_app(wiring, log::LogLevel::warn, "activity_upload_failed", {{"error", pass.error()}});
            last_failure = pass.error();
        } else {
            last_failure.reset();
        }
        co_await wiring.store.activity_changed.wait(kLongestWait);
    }
}

void flush_recorded_day(recorded_day::ActivityStore& store, std::int64_t now) {
    std::optional<day_file::DayWrite> write;
    {
        auto day = store.recorded_day.lock();
        if (!day || !**day) return;
        write = day_file::day_write_now(***day, now);
    }
    recorded_day::save_day_files(store, {std::move(*write)});
}

Task<void> activity_stop(UploadWiring wiring) {
    auto* store = &wiring.store;
    const std::int64_t now = wiring.account.unix_now();
    std::function<void()> flush = [store, now] { flush_recorded_day(*store, now); };
    co_await blocking(wiring.blocking_pool, std::move(flush));
    if (wiring.account.tracking_on()) (void)co_await upload_activity(std::move(wiring));
}

}  // namespace tulv::desktop::activity_upload
