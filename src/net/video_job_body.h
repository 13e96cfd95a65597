// The bodies of the account service's video jobs: the request a reply's
// video is asked for with, and the strict reader of the service's `Job`
// answers with the checks made on them (job ids, the stream's path). Pure;
// any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"

namespace tulv::net::video_job {

inline constexpr std::string_view kJobProtocolError = "账号服务任务协议错误。";
inline constexpr std::string_view kStreamPathMismatch = "账号视频流地址错配。";
inline constexpr std::string_view kStreamVersionInvalid = "账号视频流版本无效。";
inline constexpr std::size_t kJobBodyLimit = 65'536;

// The delivery-diagnostics context of one reply: the ids its delivery
// reports and its video request name it by, and its trigger.
struct DiagnosticContext {
    std::string session_id;
    std::string exchange_id;
    std::optional<std::string> delivery_id;
    // "user", "arrival", "summon", "outreach" or "friend_file".
    std::string trigger;
};

// The context as a reply's video request carries it, with the consent it
// goes under.
struct JobDiagnostic : DiagnosticContext {
    std::string consent;
};

struct VideoRequest {
    std::optional<JobDiagnostic> diagnostic;
    std::string request_id;
    std::string character_id;
    std::optional<std::string> exchange_id;
    bool later = false;
    // Left out when empty.
    std::string framing;
};

// The service's answer to a submission or a poll.
struct Job {
    std::string id;
    std::string request_id;
    std::string status;
    std::optional<std::string> video_path;
};
BOOST_DESCRIBE_STRUCT(Job, (), (id, request_id, status, video_path))
constexpr record::Rules json_rules(const Job*) { return {.naming = record::Naming::camel_case}; }

// The request's JSON body, members in their fixed order.
std::string write_video_request(const VideoRequest& request);

// A job answer's body: an object with text `id`, `requestId` and `status` and
// an optional text-or-null `videoPath`; other members are ignored, a member
// written twice is refused. The error is "账号服务任务协议错误。".
Result<Job> parse_job(std::string_view body);

// 32 hexadecimal digits, either case.
bool is_job_id(std::string_view id);

// The stream key of a job's `videoPath`, or the path's error text.
Result<std::string> stream_key_of(std::string_view job_id, std::string_view video_path);

}  // namespace tulv::net::video_job
