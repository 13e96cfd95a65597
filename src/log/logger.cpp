#include "log/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "log/upload.h"
#include "log/clean.h"
#include "log/trace_ids.h"
#include "base/guarded.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"

namespace tulv::log {

using nlohmann::json;

struct WriteState {
    std::map<LogModule, std::string> last_failures;
};

struct Logger::Shared {
    Guarded<WriteState> write_state;
    Guarded<std::vector<std::string>> secrets;
};

namespace {

std::atomic<TimeSource> g_time_source{&now_millis};

std::filesystem::path copy_path(const std::filesystem::path& dir, LogModule module, int number) {
    return dir / (std::string(module_text(module)) + "." + std::to_string(number) + ".jsonl");
}


// Hides registered secret values wherever they occur in the value's texts.
void hide_secrets(json& value, const std::vector<std::string>& secrets) {
    if (value.is_string()) {
        for (const auto& secret : secrets) text::replace_all(value.get_ref<std::string&>(), secret, kHidden);
    } else if (value.is_structured()) {
        for (auto& item : value) hide_secrets(item, secrets);
    }
}

std::string system_text(const std::error_code& ec) { return std::string(kWriteFailed) + ec.message(); }

std::error_code rotate(const std::filesystem::path& dir, LogModule module, const std::filesystem::path& current) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(copy_path(dir, module, 3))) fs::remove(copy_path(dir, module, 3), ec);
    if (ec) return ec;
    for (int n = 2; n >= 1; --n) {
        if (!fs::exists(copy_path(dir, module, n))) continue;
        fs::rename(copy_path(dir, module, n), copy_path(dir, module, n + 1), ec);
        if (ec) return ec;
    }
    fs::rename(current, copy_path(dir, module, 1), ec);
    return ec;
}

std::error_code append_line(const std::filesystem::path& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return {errno, std::generic_category()};
    std::error_code ec;
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = {errno, std::generic_category()};
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && !ec) ec = {errno, std::generic_category()};
    return ec;
}

// Appends the line to the module's file, rotating first when it would pass
// the limit. Runs under the write lock.
std::error_code write_line(const Logger& logger, LogModule module, const std::string& line) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(logger.log_dir(), ec);
    if (ec) return ec;
    const fs::path current = logger.log_dir() / (std::string(module_text(module)) + ".jsonl");
    std::error_code size_ec;
    const auto size = fs::file_size(current, size_ec);
    if (!size_ec && size + line.size() > logger.file_limit()) {
        if ((ec = rotate(logger.log_dir(), module, current))) return ec;
    }
    return append_line(current, line);
}

void remember_outcome(WriteState& state, LogModule module, std::error_code ec) {
    if (!ec) {
        state.last_failures.erase(module);
        return;
    }
    const std::string message = system_text(ec);
    auto it = state.last_failures.find(module);
    if (it == state.last_failures.end() || it->second != message) {
        std::fputs((message + "\n").c_str(), stderr);
        std::fflush(stderr);
    }
    state.last_failures[module] = message;
}

// The cleaned record, with data replaced by a preview when the line is too big.
json build_record(const Logger& logger, LogModule module, LogLevel level, std::string_view event,
                  const std::optional<std::string>& request_id, json data, bool wait_for_locks) {
    json record = json::object();
    record["timestampMs"] = g_time_source.load()();
    record["sessionId"] = logger.session_id();
    record["module"] = module_text(module);
    record["level"] = level_text(level);
    record["event"] = event;
    record["requestId"] = request_id ? json(*request_id) : json(nullptr);
    record["data"] = std::move(data);
    record = clean_log_value(std::move(record), 0);

    // Registered values are hidden in the event data, where callers put what
    // they handle; the line's own members (names, ids) are left as they are.
    if (wait_for_locks) {
        auto secrets = logger.shared()->secrets.lock_ignoring_poison();
        if (!secrets->empty()) hide_secrets(record["data"], *secrets);
    } else if (auto secrets = logger.shared()->secrets.try_lock()) {
        if (!(*secrets)->empty()) hide_secrets(record["data"], **secrets);
    }

    if (json_io::write_compact(record).size() > kRecordLimit) {
        const std::string data_text = json_io::write_compact(record["data"]);
        json capped = json::object();
        capped["truncated"] = true;
        capped["preview"] = std::string(utf8::take_scalars(data_text, kPreviewChars));
        record["data"] = std::move(capped);
    }
    return record;
}

std::mutex g_process_logger_mutex;
std::optional<Logger> g_process_logger;

}  // namespace

std::string_view module_text(LogModule module) {
    switch (module) {
        case LogModule::app: return "app";
        case LogModule::conversation: return "conversation";
        case LogModule::generation: return "generation";
        case LogModule::download: return "download";
        case LogModule::player: return "player";
        case LogModule::entrance: return "entrance";
    }
    return "app";
}

std::string_view level_text(LogLevel level) {
    switch (level) {
        case LogLevel::info: return "info";
        case LogLevel::warn: return "warn";
        case LogLevel::error: return "error";
    }
    return "info";
}

Logger::Logger(std::filesystem::path log_dir, std::string session_id, std::uint64_t file_limit)
    : m_log_dir(std::move(log_dir)),
      m_session_id(std::move(session_id)),
      m_file_limit(file_limit),
      m_shared(std::make_shared<Shared>()) {}

void Logger::register_secret(std::string value) const {
    if (value.empty()) return;
    auto secrets = m_shared->secrets.lock_ignoring_poison();
    if (std::find(secrets->begin(), secrets->end(), value) == secrets->end()) secrets->push_back(std::move(value));
}

Logger init_logger(const std::filesystem::path& data_root) {
    log::upload::set_upload_root(data_root);
    return Logger(data_root / "work" / "logs", new_uuid_v7_hex());
}

void log_event(const Logger& logger, LogModule module, LogLevel level, std::string_view event,
               std::optional<std::string> request_id, nlohmann::json data) {
    write_log_record(logger, module, level, event, std::move(request_id), std::move(data), WriteMode::WithUpload);
}

void write_log_record(const Logger& logger, LogModule module, LogLevel level, std::string_view event,
                      std::optional<std::string> request_id, nlohmann::json data, WriteMode mode) {
    const bool panic = mode == WriteMode::PanicHook;
    json record = build_record(logger, module, level, event, request_id, std::move(data), !panic);

    if (!panic && request_id) {
        if (auto trace = log::trace_ids::lookup(*request_id)) record["traceId"] = std::move(*trace);
    }
    log::upload::queue_upload_record(record, mode == WriteMode::WithUpload ? log::upload::UploadMode::Queue
                                            : panic                       ? log::upload::UploadMode::TryQueue
                                                                          : log::upload::UploadMode::None);

    std::string line = json_io::write_compact(record);
    line += '\n';
    auto& write_state = logger.shared()->write_state;
    if (panic) {
        // The failing thread may hold the lock itself: never wait.
        if (auto state = write_state.try_lock()) remember_outcome(**state, module, write_line(logger, module, line));
        return;
    }
    auto state = write_state.lock_ignoring_poison();
    remember_outcome(*state, module, write_line(logger, module, line));
}

double now_millis() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 0.0;
    return std::chrono::duration<double, std::milli>(since_epoch).count();
}

void set_time_source(TimeSource source) { g_time_source = source ? source : &now_millis; }

void set_process_logger(const Logger& logger) {
    std::lock_guard guard(g_process_logger_mutex);
    if (!g_process_logger) g_process_logger = logger;
}

std::optional<Logger> process_logger() {
    std::lock_guard guard(g_process_logger_mutex);
    return g_process_logger;
}

void log_process_event(LogLevel level, std::string_view event, nlohmann::json data) {
    if (auto logger = process_logger()) log_event(*logger, LogModule::app, level, event, std::nullopt, std::move(data));
}

}  // namespace tulv::log
