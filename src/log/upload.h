// The log upload queue: which log lines are offered to the service's log
// intake (every warning and error, and a short allow-list of info events),
// the bounded record each becomes, and the process-wide queue that the log
// uploader drains. Any thread may offer lines.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/guarded.h"
#include "base/record_json.h"  // holds JSON values, so the full type

namespace tulv::log::upload {

inline constexpr std::size_t kQueueLimit = 2'000;

enum class UploadMode { none, queue, try_queue };

struct UploadQueue {
    std::deque<nlohmann::json> records;
    // What admission pushed out of `records`, oldest first, for the uploader
    // to keep in its pending file; at most `kQueueLimit` (beyond that the
    // oldest go, as the file's own bound would drop them anyway).
    std::deque<nlohmann::json> overflow;
    std::optional<std::filesystem::path> root;
    bool pending_loaded = false;
    std::optional<std::chrono::steady_clock::time_point> last_pass;
};

bool upload_allowed(std::optional<std::string_view> event);

// Builds the upload record of one finished log line; never fails.
nlohmann::json build_upload_record(const nlohmann::json& line);

void queue_upload_record(const nlohmann::json& line, UploadMode mode);

void set_upload_root(std::filesystem::path root);

// Waits for the queue, whatever a failing holder left behind.
Guarded<UploadQueue>::Lock upload_queue_lock();

// For the non-waiting path and for tests.
Guarded<UploadQueue>& upload_queue();

}  // namespace tulv::log::upload
