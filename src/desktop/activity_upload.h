// The activity upload: the summaries of yesterday and today go to the
// account service under this installation's device, each only when it
// changed since it was last sent; once recording is switched off, one
// request removes this device's activity (the marker file
// `work/app/activity-remote` says whether anything was ever sent).
//
// The task runs a pass 30 s after it starts, then whenever the recorded day
// signals a change (a new date, a saved setting), at the latest every 600 s,
// logging a failure once per distinct text. Exit saves the recorded day and
// runs one last pass, inside the shared 4-second limit.
//
// The task and the pass run on the shared runtime; files and the device id
// are read on the blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "desktop/recorded_day.h"

namespace tulv::desktop::activity_upload {

inline constexpr std::string_view kMarkerFile = "work/app/activity-remote";
inline constexpr std::string_view kCannotSerializeSummary = "无法序列化电脑活动摘要。";
inline constexpr std::chrono::seconds kFirstPass{30};
inline constexpr std::chrono::seconds kLongestWait{600};

// What a pass asks of the account, the player's switch and the clock.
class UploadAccount {
public:
    virtual ~UploadAccount() = default;
    virtual bool signed_in() = 0;
    // The player's `activityEnabled`.
    virtual bool tracking_on() = 0;
    // POSTs to the account service; the failure's text.
    virtual Task<Result<>> post(std::string path, std::optional<nlohmann::json> body) = 0;
    virtual std::int64_t unix_now() = 0;
    // The device id (blocking).
    virtual Result<std::string> device_id() = 0;
};

struct UploadWiring {
    recorded_day::ActivityStore& store;
    std::filesystem::path data_dir;
    Executor blocking_pool;
    // Outlives every pass and task made with this wiring.
    UploadAccount& account;
};

// One pass; its failure text.
Task<Result<>> upload_activity(UploadWiring wiring);

// The task; `first` is the wait before the first pass.
Task<void> activity_upload_task(UploadWiring wiring, std::chrono::steady_clock::duration first = kFirstPass);

// Saves the recorded day as it stands at `now` (blocking; used at exit).
void flush_recorded_day(recorded_day::ActivityStore& store, std::int64_t now);

// The exit's activity stop: the recorded day saved, then one pass when
// recording is on.
Task<void> activity_stop(UploadWiring wiring);

}  // namespace tulv::desktop::activity_upload
