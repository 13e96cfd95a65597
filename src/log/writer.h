// The log's writer thread. Callers clean and format their lines on their own
// thread and hand the finished text to `submit`; one thread per writer appends
// the lines to their module files. A bounded queue stands between them: when
// it is full the line is dropped and counted, so no caller ever waits for the
// disk (the GTK main thread logs too), and once the thread has room again it
// logs the count as `log_lines_dropped`. Lines are written in the order they
// were queued, so the lines of one thread stay in order in their file.
//
// While lines come the thread looks at the queue every few milliseconds, so
// callers need not wake it (a system call per line); a line is in its file
// within about 5 ms, or at once for `flush`. It keeps each module file open
// between lines and looks at the path again before every run of lines, so a
// file that was rotated, deleted or appended to behind its back (by the
// crash path, another logger on the same folder or the user) is reopened or
// measured anew.
//
// Threads: `submit`, `flush` and `write_line_now` from any thread. After
// `stop`, `submit` writes on the caller's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "log/logger.h"
#include "log/trace_ids.h"

namespace tulv::log {

struct WriteState {
    // The last failure message shown per module, so a failure that repeats
    // is shown once.
    std::map<LogModule, std::string> last_failures;
};

struct Logger::Shared {
    std::filesystem::path log_dir;
    std::string session_id;
    std::uint64_t file_limit = kFileLimit;
    LogWriter* writer = nullptr;  // none: the process's writer
    // Held while lines go into this logger's files, so the crash path, which
    // only tries it, never appends between a size test and its rotation.
    Guarded<WriteState> write_state;
    Guarded<std::vector<std::string>> secrets;
    TraceIds trace_ids;
};

struct QueuedLine {
    std::shared_ptr<Logger::Shared> logger;
    LogModule module = LogModule::app;
    std::string text;  // one compact JSON record and its line feed
};

class LogWriter {
public:
    struct Capacity {
        std::size_t lines;
        std::size_t bytes;
    };
    // About a tenth of a second of a flood, and never more than 16 MiB.
    static constexpr Capacity kDefaultCapacity{16'384, 16u << 20};

    explicit LogWriter(Capacity capacity = kDefaultCapacity);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues the line; drops and counts it when the queue is full. Never
    // waits for the disk.
    void submit(QueuedLine line);

    // Waits at most `limit` until every line queued before the call is in
    // its file (or dropped by a write failure). False when time ran out.
    bool flush(std::chrono::milliseconds limit);

    // Writes everything queued, then ends the thread. Lines submitted later
    // are written on their caller's thread.
    void stop();
    // True once a stop has been asked for, while the thread may still be
    // writing what was queued before it.
    bool stopping();

private:
    class Files;
    void run();
    // Waits (with the lock) for lines, drops or the stop.
    void await_work(std::unique_lock<std::mutex>& lock, Files& files);
    void write_batch(Files& files, std::vector<QueuedLine>& batch);

    const Capacity m_capacity;
    // Stays a raw mutex: the two condition variables below wait on it.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written_cv;
    std::vector<QueuedLine> m_queue;
    std::size_t m_queued_bytes = 0;
    std::vector<std::pair<std::shared_ptr<Logger::Shared>, std::uint64_t>> m_drops;
    std::uint64_t m_submitted = 0;
    std::uint64_t m_written = 0;
    bool m_idle = false;      // the thread sleeps until woken: a submit must wake it
    bool m_stopping = false;
    bool m_finished = false;  // the thread has written its last line
    std::thread m_thread;
    std::thread::id m_thread_id;
};

// The writer of every logger that names none; started on first use, stopped
// (with everything queued written) when the process's statics are destroyed.
LogWriter& process_log_writer();

// The process's writer when it was started; nothing otherwise.
LogWriter* started_process_log_writer();

// Cleans and formats one event into its line, and offers it to the log
// upload as the mode says (the logger's own work, done on the caller's
// thread; the writer thread uses it for its count of dropped lines).
QueuedLine format_line(const Logger& logger, LogModule module, LogLevel level, std::string_view event,
                       std::optional<std::string> request_id, nlohmann::json data, WriteMode mode);

// Appends one line to its module file on the caller's thread. `Wait::no` is
// the crash path: when the logger's file work is held (the failing thread
// may hold it itself) the line is not written.
enum class Wait { yes, no };
void write_line_now(Logger::Shared& logger, LogModule module, const std::string& line, Wait wait);

}  // namespace tulv::log
