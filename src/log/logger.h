// The structured log. Every subsystem writes events through `log_event`: one
// compact JSON line per event, appended to its module's file in `work/logs`,
// cleaned of secrets first, capped in size, stamped with the session id and
// the service's trace id, and offered to the log upload. Writing never fails
// toward the caller: a line that cannot be written is dropped and the failure
// shown once on standard error. Any thread may log at any time.
//
// The caller's thread cleans and formats the line (so secrets never wait in a
// queue in the clear) and hands it to the log's writer thread (log/writer.h),
// which appends it to the file: logging never waits for the disk or for a
// lock held across file work. `flush_log` waits until what was logged is in
// its file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tulv::log {

enum class LogModule { app, conversation, generation, download, player, entrance };
enum class LogLevel { info, warn, error };

// How one event is written: ordinary events (`with_upload`), the log
// uploader's own warnings (`file_only`, never offered for upload) and the panic
// report (`panic_hook`, which never waits for a lock).
enum class WriteMode { with_upload, file_only, panic_hook };

std::string_view module_text(LogModule module);
std::string_view level_text(LogLevel level);

inline constexpr std::uint64_t kFileLimit = 4'194'304;
inline constexpr std::size_t kRecordLimit = 98'304;
inline constexpr std::size_t kPreviewChars = 16'000;
inline constexpr std::string_view kWriteFailed = "日志写入失败：";

class LogWriter;
class TraceIds;

// A handle to one log. Copies share the folder, the session id, the failure
// memory, the secret list and the service's trace ids. `writer` is the thread that writes its lines;
// none means the process's own.
class Logger {
public:
    Logger(std::filesystem::path log_dir, std::string session_id, std::uint64_t file_limit = kFileLimit,
           LogWriter* writer = nullptr);

    const std::filesystem::path& log_dir() const;
    const std::string& session_id() const;
    std::uint64_t file_limit() const;

    // Every later occurrence of the value in a line is written as "[已隐藏]".
    void register_secret(std::string value) const;

    // The trace ids the gateway keeps for this log's lines.
    TraceIds& trace_ids() const;

    struct Shared;
    explicit Logger(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    const std::shared_ptr<Shared>& shared() const { return m_shared; }

private:
    std::shared_ptr<Shared> m_shared;
};

// A new logger on `<data_root>/work/logs` with a new session id; records the
// data root for the log upload. Creates nothing on disk.
Logger init_logger(const std::filesystem::path& data_root);

void log_event(const Logger& logger, LogModule module, LogLevel level, std::string_view event,
               std::optional<std::string> request_id, nlohmann::json data);

void write_log_record(const Logger& logger, LogModule module, LogLevel level, std::string_view event,
                      std::optional<std::string> request_id, nlohmann::json data, WriteMode mode);

// Waits, at most `limit`, until every line the process's writer had queued
// before the call is in its file. For the exit and for tests that read the
// files; never on a path where the GTK thread must not wait.
void flush_log(std::chrono::milliseconds limit = std::chrono::seconds(2));

// Wall-clock milliseconds since 1970 with a fraction; 0.0 before 1970.
double now_millis();

// The clock that stamps log lines; tests fix it so line sizes are exact.
using TimeSource = double (*)();
void set_time_source(TimeSource source);

// The process-wide copy of the application's logger, for code that cannot
// reach the application (task failures, the credential store). Set once.
void set_process_logger(const Logger& logger);
std::optional<Logger> process_logger();

// Logs to the `app` module of the process-wide logger, when there is one.
void log_process_event(LogLevel level, std::string_view event, nlohmann::json data);

// A text that was to be JSON (a service answer, a file of the data folder)
// and did not read, which its reader then refuses in its own words: the
// parser's reason stays in the process-wide log ("json_unreadable", with
// what was read and why not).
void log_unreadable_json(std::string_view what, std::string_view reason);

}  // namespace tulv::log
