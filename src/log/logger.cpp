#include "log/logger.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "log/upload.h"
#include "log/clean.h"
#include "log/trace_ids.h"
#include "log/writer.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"

namespace tulv::log {

using nlohmann::json;

namespace {

std::atomic<TimeSource> g_time_source{&now_millis};

// Hides registered secret values wherever they occur in the value's texts.
void hide_secrets(json& value, const std::vector<std::string>& secrets) {
    if (value.is_string()) {
        for (const auto& secret : secrets) text::replace_all(value.get_ref<std::string&>(), secret, kHidden);
    } else if (value.is_structured()) {
        for (auto& item : value) hide_secrets(item, secrets);
    }
}

// A cleaned record and its compact text.
struct Formatted {
    json record;
    std::string text;
};

// The cleaned record, with data replaced by a preview when the line is too big.
Formatted format_record(const Logger& logger, LogModule module, LogLevel level, std::string_view event,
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

    std::string text = json_io::write_compact(record);
    if (text.size() > kRecordLimit) {
        const std::string data_text = json_io::write_compact(record["data"]);
        json capped = json::object();
        capped["truncated"] = true;
        capped["preview"] = std::string(utf8::take_scalars(data_text, kPreviewChars));
        record["data"] = std::move(capped);
        text = json_io::write_compact(record);
    }
    return {std::move(record), std::move(text)};
}

// Adds the trace id to the record and its text. "traceId" sorts after every
// other member of a record, so it goes in just before the closing brace and
// the text need not be written again.
void add_trace_id(Formatted& formatted, std::string trace_id) {
    formatted.text.pop_back();
    formatted.text += R"(,"traceId":)";
    json_io::write_string(trace_id, formatted.text);
    formatted.text += '}';
    formatted.record["traceId"] = std::move(trace_id);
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

Logger::Logger(std::filesystem::path log_dir, std::string session_id, std::uint64_t file_limit, LogWriter* writer)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->log_dir = std::move(log_dir);
    m_shared->session_id = std::move(session_id);
    m_shared->file_limit = file_limit;
    m_shared->writer = writer;
}

const std::filesystem::path& Logger::log_dir() const { return m_shared->log_dir; }
const std::string& Logger::session_id() const { return m_shared->session_id; }
std::uint64_t Logger::file_limit() const { return m_shared->file_limit; }

void Logger::register_secret(std::string value) const {
    if (value.empty()) return;
    auto secrets = m_shared->secrets.lock_ignoring_poison();
    if (std::find(secrets->begin(), secrets->end(), value) == secrets->end()) secrets->push_back(std::move(value));
}

TraceIds& Logger::trace_ids() const { return m_shared->trace_ids; }

Logger init_logger(const std::filesystem::path& data_root) {
    log::upload::set_upload_root(data_root);
    return Logger(data_root / "work" / "logs", new_uuid_v7_hex());
}

void log_event(const Logger& logger, LogModule module, LogLevel level, std::string_view event,
               std::optional<std::string> request_id, nlohmann::json data) {
    write_log_record(logger, module, level, event, std::move(request_id), std::move(data), WriteMode::with_upload);
}

QueuedLine format_line(const Logger& logger, LogModule module, LogLevel level, std::string_view event,
                       std::optional<std::string> request_id, nlohmann::json data, WriteMode mode) {
    const bool panic = mode == WriteMode::panic_hook;
    Formatted formatted = format_record(logger, module, level, event, request_id, std::move(data), !panic);

    if (!panic && request_id) {
        if (auto trace = logger.trace_ids().lookup(*request_id)) add_trace_id(formatted, std::move(*trace));
    }
    log::upload::queue_upload_record(formatted.record, mode == WriteMode::with_upload ? log::upload::UploadMode::queue
                                                       : panic ? log::upload::UploadMode::try_queue
                                                               : log::upload::UploadMode::none);
    formatted.text += '\n';
    return {logger.shared(), module, std::move(formatted.text)};
}

void write_log_record(const Logger& logger, LogModule module, LogLevel level, std::string_view event,
                      std::optional<std::string> request_id, nlohmann::json data, WriteMode mode) {
    QueuedLine line = format_line(logger, module, level, event, std::move(request_id), std::move(data), mode);
    if (mode == WriteMode::panic_hook) {
        // The failing thread may be the writer or hold a lock itself: write
        // here and now, and never wait.
        write_line_now(*line.logger, module, line.text, Wait::no);
        return;
    }
    LogWriter& writer = line.logger->writer ? *line.logger->writer : process_log_writer();
    writer.submit(std::move(line));
}

void flush_log(std::chrono::milliseconds limit) {
    if (LogWriter* writer = started_process_log_writer()) writer->flush(limit);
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

void log_unreadable_json(std::string_view what, std::string_view reason) {
    log_process_event(LogLevel::warn, "json_unreadable", nlohmann::json{{"what", what}, {"reason", reason}});
}

}  // namespace tulv::log
