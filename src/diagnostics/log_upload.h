// The log uploader: moves the upload queue's records (log/upload.h) to the
// service's log intake in batches of at most 200, and keeps what could not be
// delivered in a pending file under the data folder for a later pass or a
// later start.
//
// The pending file is the durable copy of every record it holds until the
// service has it. A pass reads the file without deleting it, takes at most the
// queue's room of the lines not already in memory and holds them; a held
// line leaves the file only once its batch settled (delivered, or dropped by
// the rejection rule). After a 5xx or a failed send the batch's held lines
// stay where they are and its other records are appended; the same happens
// to records the queue's 2,000 cap pushes out, and to everything left at exit.
// A crash may therefore send a batch twice, but loses none; the file's 1 MiB
// bound is the only loss. A line is known by its text: two records with the
// same text (same millisecond, event and fields) count as one.
//
// Uploads run as tasks of the runtime, never on the main thread; file work
// goes to the blocking pool. The uploader's own events are written without
// upload, so they never feed the queue. Any thread may start a pass.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/guarded.h"
#include "log/logger.h"
#include "net/service_context.h"

namespace tulv::diagnostics::log_upload {

inline constexpr std::size_t kBatchLimit = 200;
inline constexpr std::size_t kPendingLimit = 1'048'576;
inline constexpr std::size_t kRejectBodyLimit = 4'096;
inline constexpr std::chrono::seconds kCheckEvery{5};
// A pass starts for fewer than 200 records once more than 59 whole seconds
// have passed since the last one began.
inline constexpr std::chrono::seconds kPassAfter{60};
inline constexpr std::chrono::seconds kRequestLimit{10};
inline constexpr std::chrono::seconds kExitPassLimit{3};

using Record = nlohmann::json;

// `work/logs/upload-pending.jsonl` under the data folder.
std::filesystem::path pending_logs_path(const std::filesystem::path& data_dir);

// What the requests say of this computer, worked out once per process.
struct DeviceFacts {
    std::string os;
    std::string model;
};

// "Linux", then " <VERSION_ID>" and " (<kernel release>)" where known.
std::string os_text(std::optional<std::string_view> version_id, std::optional<std::string_view> kernel_release);
// The `VERSION_ID` of an os-release text, quotes removed.
std::optional<std::string> os_release_version(std::string_view os_release);
const DeviceFacts& device_facts();

// The request body: `device` and the batch as `entries`.
nlohmann::json upload_body(const DeviceFacts& facts, std::string_view install_id, const std::vector<Record>& batch);

// The pending file and which of its lines are in memory. Every method takes
// the pending-file lock for its whole file work and blocks: call it on the
// blocking pool. The lock is taken before the queue's, never after.
class PendingFile {
public:
    PendingFile(std::filesystem::path data_dir, log::Logger logger);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Moves lines of the file that are not in memory yet, oldest first, to the
    // front of the queue, as many as the queue has room for, and holds them.
    // Marks the queue's `pending_loaded` once every line is in memory.
    // A record in another JSON form than the compact one is kept, and the
    // file rewritten in that form; lines that are no record leave the file,
    // and their number is logged as `log_upload_pending_failed`.
    void merge_into_queue();
    // The batch settled: its held lines leave the file.
    void settle(const std::vector<Record>& batch);
    // The batch waits for a later pass: its held lines stay in the file (and
    // may be merged again), the rest are appended. A failed write is logged
    // as `log_upload_pending_failed`; those records are lost.
    void keep(const std::vector<Record>& batch);
    const std::filesystem::path& path() const { return m_path; }

private:
    struct State;
    std::filesystem::path m_path;
    log::Logger m_logger;
    std::unique_ptr<Guarded<State>> m_state;
};

// Where the batches go and whose they are.
class Destination {
public:
    virtual ~Destination() = default;
    // The service context of the account-service calls; none before it is set.
    virtual net::ServiceHandle service() = 0;
    // The install id; empty text when it cannot be had.
    virtual Task<std::string> install_id() = 0;
};

// The uploader's time and the moments of its passes.
class Timing {
public:
    virtual ~Timing() = default;
    virtual Task<void> sleep(std::chrono::steady_clock::duration wait) = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;
    // A test's look at the moments of a pass ("merged", "sent" before the
    // answer is acted on, "kept" after a failed batch's append, "flushed"
    // after the exit flush's append).
    virtual void at(std::string_view moment) = 0;
};

// The program's timing: the runtime's timer and the steady clock, no look
// at the moments. One for the whole process.
Timing& steady_timing();

struct Wiring {
    std::filesystem::path data_dir;
    log::Logger logger;
    // The pool for the pending file's work.
    Executor blocking;
    Destination& destination;
    Timing& timing = steady_timing();
};

class Uploader {
public:
    explicit Uploader(Wiring wiring);
    Uploader(const Uploader&) = delete;
    Uploader& operator=(const Uploader&) = delete;

    // One pass: the pending file's merge, then batches until the queue is
    // empty or a batch has to wait for a sign-in. While every batch reaches
    // the service, a file larger than the queue's room is merged again as
    // the queue drains. Never fails.
    Task<void> upload_logs();
    // Checks every 5 s and runs a pass by the schedule (and at the first
    // check while a pending file may wait); never ends.
    Task<void> log_upload_loop();
    // At exit: a pass of at most 3 s (a batch it had not settled goes back
    // to the queue), then whatever the queue holds goes to the pending file.
    Task<void> flush_log_upload(std::chrono::steady_clock::duration pass_limit = kExitPassLimit);

    PendingFile& pending() { return m_pending; }

private:
    // `kept`: the batch waits in the pending file; the pass goes on.
    enum class BatchEnd { next, kept, stop };
    Task<BatchEnd> send_batch(std::vector<Record> batch);
    void log_warn(std::string_view event, nlohmann::json data) const;
    void at(std::string_view moment) const;

    Wiring m_wiring;
    PendingFile m_pending;
};

// What a panic starts: one pass of `uploader` spawned on `executor`.
std::function<void(std::shared_ptr<void>)> panic_pass_starter(Uploader& uploader, Executor executor);

// Puts a batch back at the head of the queue; what the 2,000 cap then cuts
// from the end is returned, for the pending file.
std::vector<Record> requeue_log_batch(std::vector<Record> batch);

}  // namespace tulv::diagnostics::log_upload
