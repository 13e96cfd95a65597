#include "net/video_job_body.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "base/record_json.h"

namespace tulv::net::video_job {
namespace {

constexpr std::string_view kJobStreamPrefix = "/api/video/jobs/";

// The body as it goes out: the diagnostic context first, when there is one;
// `later` only when set, `framing` only when named.
struct DiagnosticBody {
    std::string consent;
    std::string session_id;
    std::string exchange_id;
    std::optional<std::string> delivery_id;
    std::string trigger;
};
BOOST_DESCRIBE_STRUCT(DiagnosticBody, (), (consent, session_id, exchange_id, delivery_id, trigger))
constexpr record::Rules json_rules(const DiagnosticBody*) { return {.naming = record::Naming::camel_case}; }

struct RequestBody {
    std::optional<DiagnosticBody> diagnostic;
    std::string request_id;
    std::string character_id;
    std::optional<std::string> exchange_id;
    bool later = false;
    std::string framing;
};
BOOST_DESCRIBE_STRUCT(RequestBody, (), (diagnostic, request_id, character_id, exchange_id, later, framing))
constexpr record::Rules json_rules(const RequestBody*) {
    return {.naming = record::Naming::camel_case,
            .fields = {{{.member = "diagnostic", .write = record::Write::unless_empty},
                        {.member = "later", .write = record::Write::unless_empty},
                        {.member = "framing", .write = record::Write::unless_empty}}}};
}

}  // namespace

std::string write_video_request(const VideoRequest& request) {
    RequestBody body{std::nullopt, request.request_id, request.character_id, request.exchange_id, request.later,
                     request.framing};
    if (const auto& d = request.diagnostic)
        body.diagnostic = DiagnosticBody{d->consent, d->session_id, d->exchange_id, d->delivery_id, d->trigger};
    return record::write_json(body);
}

Result<Job> parse_job(std::string_view body) {
    auto job = record::read_json<Job>(body);
    if (!job) return fail(std::string(kJobProtocolError));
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
