#include "log/upload.h"
#include "base/ascii.h"

#include <array>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"

namespace tulv::log::upload {
namespace {

using nlohmann::json;
using json_io::member;
using json_io::text_member;

constexpr std::size_t kMaxFields = 64;
constexpr std::size_t kMaxEventBytes = 128;
constexpr std::size_t kMaxTextBytes = 8'000;

constexpr std::array<std::string_view, 20> kReservedFields = {
    "time", "receivedAt", "accountId", "level", "category", "event", "msg", "traceId", "requestId", "durationMs",
    "exception", "platform", "appVersion", "build", "buildType", "os", "model", "installId", "app", "env"};

std::optional<std::string> field_key(std::string_view key) {
    std::string out;
    for (std::size_t pos = 0; pos < key.size();) {
        const std::size_t at = pos;
        utf8::decode(key, pos);
        out += (pos - at == 1 && ascii::is_alnum(key[at])) ? key[at] : '_';
    }
    if (out.find_first_not_of('_') == std::string::npos) return std::nullopt;
    if (!ascii::is_alpha(out.front())) out.insert(0, "f_");
    if (out.size() > 64) out.resize(64);
    for (const auto reserved : kReservedFields) {
        if (out == reserved) {
            if (out.size() > 63) out.resize(63);
            out += '_';
            break;
        }
    }
    return out;
}

std::size_t json_string_size(std::string_view text) {
    std::string out;
    json_io::write_string(text, out);
    return out.size();
}

std::optional<json> field_value(const json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_boolean() || value.is_number()) return value;
    std::string text = value.is_string() ? value.get<std::string>() : json_io::write_compact(value);
    text = std::string(utf8::take_bytes(text, kMaxTextBytes));
    std::size_t limit = 4'000;
    while (json_string_size(text) > kMaxTextBytes) {
        text = std::string(utf8::take_bytes(text, limit));
        limit /= 2;
    }
    return json(std::move(text));
}

std::string rfc3339(std::int64_t seconds, std::int64_t millis) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

std::string now_rfc3339() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return rfc3339(ms / 1000 - (ms % 1000 < 0), ((ms % 1000) + 1000) % 1000);
}

std::string line_time(const json& line) {
    const json* ts = member(line, "timestampMs");
    if (!ts || !(ts->is_number_integer())) return now_rfc3339();
    // Years beyond 9999 or before 0 have no RFC 3339 form.
    constexpr std::int64_t kMinMs = -62'167'219'200'000;  // 0000-01-01
    constexpr std::int64_t kMaxMs = 253'402'300'799'999;  // 9999-12-31T23:59:59.999
    if (ts->is_number_unsigned() && ts->get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxMs))
        return now_rfc3339();
    const auto ms = ts->get<std::int64_t>();
    if (ms < kMinMs || ms > kMaxMs) return now_rfc3339();
    std::int64_t seconds = ms / 1000;
    std::int64_t rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        seconds -= 1;
    }
    return rfc3339(seconds, rest);
}

}  // namespace

bool upload_allowed(std::optional<std::string_view> event) {
    static constexpr std::array<std::string_view, 7> kAllowed = {
        "operation_summary", "update_installed", "update_restart", "launch.her_portrait",
        "launch.first_frame", "perf.summary", "perf.hang"};
    if (!event) return false;
    for (const auto name : kAllowed)
        if (*event == name) return true;
    return false;
}

nlohmann::json build_upload_record(const nlohmann::json& line) {
    json record = json::object();
    static const json kNull;
    const json* data_ptr = member(line, "data");
    const json& data = data_ptr ? *data_ptr : kNull;

    record["time"] = line_time(line);
    const std::string* level = text_member(line, "level");
    record["level"] = !level ? "info" : *level == "warn" ? "warning" : *level == "error" ? "error" : "info";

    const std::string* message = text_member(data, "error");
    if (!message) message = text_member(data, "message");
    if (const json* detail = member(data, "detail"); !message && detail) {
        message = text_member(*detail, "error");
        if (!message) message = text_member(*detail, "message");
    }

    json fields = json::object();
    if (data.is_object()) {
        for (const auto& [key, value] : data.items()) {
            if (key == "durationMs") continue;
            if (fields.size() == kMaxFields) break;
            auto k = field_key(key);
            if (!k) continue;
            auto v = field_value(value);
            if (!v) continue;
            fields[*k] = std::move(*v);
        }
    } else if (!data.is_null()) {
        if (auto v = field_value(data)) fields["data"] = std::move(*v);
    }
    record["fields"] = std::move(fields);

    const std::string* module = text_member(line, "module");
    record["category"] = module ? *module : "app";
    const std::string* event = text_member(line, "event");
    record["event"] = std::string(utf8::take_bytes(event ? *event : "unknown", kMaxEventBytes));
    record["msg"] = message ? std::string(utf8::take_bytes(*message, kMaxTextBytes)) : std::string();
    if (const std::string* trace = text_member(line, "traceId")) record["traceId"] = *trace;
    if (const std::string* request = text_member(line, "requestId"))
        record["requestId"] = std::string(utf8::take_bytes(*request, kMaxEventBytes));

    const json* duration = member(data, "durationMs");
    if (!(duration && duration->is_number()) && event && *event == "operation_summary") duration = member(data, "elapsedMs");
    if (duration && duration->is_number()) record["durationMs"] = duration->get<double>();
    return record;
}

void queue_upload_record(const nlohmann::json& line, UploadMode mode) {
    if (mode == UploadMode::none) return;
    const std::string* level = text_member(line, "level");
    if (!level || *level == "info") {
        const std::string* event = text_member(line, "event");
        if (!upload_allowed(event ? std::optional<std::string_view>(*event) : std::nullopt)) return;
    }
    json record = build_upload_record(line);
    auto append = [&](Guarded<UploadQueue>::Lock& queue) {
        queue->records.push_back(std::move(record));
        while (queue->records.size() > kQueueLimit) {
            queue->overflow.push_back(std::move(queue->records.front()));
            queue->records.pop_front();
        }
        while (queue->overflow.size() > kQueueLimit) queue->overflow.pop_front();
    };
    if (mode == UploadMode::try_queue) {
        if (auto queue = upload_queue().try_lock()) append(*queue);
        return;
    }
    auto queue = upload_queue_lock();
    append(queue);
}

void set_upload_root(std::filesystem::path root) { upload_queue_lock()->root = std::move(root); }

Guarded<UploadQueue>::Lock upload_queue_lock() { return upload_queue().lock_ignoring_poison(); }

Guarded<UploadQueue>& upload_queue() {
    static Guarded<UploadQueue> instance;
    return instance;
}

}  // namespace tulv::log::upload
