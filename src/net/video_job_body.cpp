#include "net/video_job_body.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/json.h"

namespace tulv::net::video_job {
namespace {

constexpr std::string_view kJobStreamPrefix = "/api/video/jobs/";

void write_job_optional_text(json_io::OrderedWriter& out, const std::optional<std::string>& text) {
    if (text) {
        out.string(*text);
    } else {
        out.null();
    }
}

void write_job_diagnostic(json_io::OrderedWriter& out, const JobDiagnostic& context) {
    out.begin_object();
    out.key("consent");
    out.string(context.consent);
    out.key("sessionId");
    out.string(context.session_id);
    out.key("exchangeId");
    out.string(context.exchange_id);
    out.key("deliveryId");
    write_job_optional_text(out, context.delivery_id);
    out.key("trigger");
    out.string(context.trigger);
    out.end_object();
}

}  // namespace

std::string write_video_request(const VideoRequest& request) {
    json_io::OrderedWriter out;
    out.begin_object();
    if (request.diagnostic) {
        out.key("diagnostic");
        write_job_diagnostic(out, *request.diagnostic);
    }
    out.key("requestId");
    out.string(request.request_id);
    out.key("characterId");
    out.string(request.character_id);
    out.key("exchangeId");
    write_job_optional_text(out, request.exchange_id);
    if (request.later) {
        out.key("later");
        out.boolean(true);
    }
    if (!request.framing.empty()) {
        out.key("framing");
        out.string(request.framing);
    }
    out.end_object();
    return out.take();
}

Result<Job> parse_job(std::string_view body) {
    const auto protocol_error = fail(std::string(kJobProtocolError));
    auto value = json_io::parse_strict(body);
    if (!value || !value->is_object()) return protocol_error;
    const std::string* id = json_io::text_member(*value, "id");
    const std::string* request_id = json_io::text_member(*value, "requestId");
    const std::string* status = json_io::text_member(*value, "status");
    if (!id || !request_id || !status) return protocol_error;
    Job job{*id, *request_id, *status, std::nullopt};
    if (const auto path = value->find("videoPath"); path != value->end() && !path->is_null()) {
        if (!path->is_string()) return protocol_error;
        job.video_path = path->get<std::string>();
    }
    return job;
}

bool is_job_id(std::string_view id) {
    return id.size() == 32 && std::ranges::all_of(id, [](char c) { return ascii::hex_value(c) >= 0; });
}

Result<std::string> stream_key_of(std::string_view job_id, std::string_view video_path) {
    const std::string prefix = std::string(kJobStreamPrefix) + std::string(job_id) + "/stream/";
    constexpr std::string_view suffix = "/index.m3u8";
    if (!video_path.starts_with(prefix) || !video_path.ends_with(suffix) ||
        video_path.size() < prefix.size() + suffix.size()) {
        return fail(std::string(kStreamPathMismatch));
    }
    const auto version = video_path.substr(prefix.size(), video_path.size() - prefix.size() - suffix.size());
    if (version.empty() || !std::ranges::all_of(version, [](char c) { return c >= '0' && c <= '9'; })) {
        return fail(std::string(kStreamVersionInvalid));
    }
    return std::string(job_id) + "/" + std::string(version);
}

}  // namespace tulv::net::video_job
