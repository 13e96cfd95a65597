// The account service's video jobs: a reply's video (and a later action's)
// is asked for as a job, which this client submits, checks against the
// request it answers, and follows until the service names the job's stream
// or the job ends. The result is the stream key ("<job id>/<version>") from
// which the reply stream serves the video. A job that fails once it may exist
// at the service is cancelled there, once. Nothing is kept between calls:
// every call runs inside its caller's task, and any number may run at once.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "net/hooks.h"
#include "net/http_client.h"

namespace tulv::net::video_job {

inline constexpr std::string_view kJobProtocolError = "账号服务任务协议错误。";
inline constexpr std::string_view kUnconfirmed = "账号服务请求未确认；未自动重试。";
inline constexpr std::string_view kMismatchedJob = "账号服务返回了错配任务。";
inline constexpr std::string_view kPollFailed = "查询视频任务失败。";
inline constexpr std::string_view kPollMismatch = "任务查询归属不匹配。";
inline constexpr std::string_view kJobTimedOut = "账号视频任务超时，已请求取消。";
inline constexpr std::string_view kStreamPathMismatch = "账号视频流地址错配。";
inline constexpr std::string_view kStreamVersionInvalid = "账号视频流版本无效。";
inline constexpr std::string_view kNoServiceConfigured = "请配置当前环境的账号服务。";
inline constexpr std::size_t kJobBodyLimit = 65'536;
inline constexpr std::chrono::seconds kJobWaitLimit{600};
inline constexpr std::chrono::milliseconds kPollSpacing{750};
inline constexpr std::chrono::seconds kRequestLimit{45};
inline constexpr std::chrono::seconds kCancelLimit{10};

// The delivery-diagnostics context a reply's request may carry.
struct DiagnosticContext {
    std::string consent;
    std::string session_id;
    std::string exchange_id;
    std::optional<std::string> delivery_id;
    // "user", "arrival", "summon", "outreach" or "friend_file".
    std::string trigger;
};

struct VideoRequest {
    std::optional<DiagnosticContext> diagnostic;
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

// The request's JSON body, members in their fixed order.
std::string write_video_request(const VideoRequest& request);

// A job answer's body: an object with text `id`, `requestId` and `status` and
// an optional text-or-null `videoPath`; other members are ignored, a member
// written twice is refused. The error is "账号服务任务协议错误。".
Result<Job> parse_job(std::string_view body);

// A 2xx answer read (at most 64 KiB) and parsed as a `Job`.
Task<Result<Job>> read_video_job(net::Response& response);

// 32 hexadecimal digits, either case.
bool is_job_id(std::string_view id);

// The stream key of a job's `videoPath`, or the path's error text.
Result<std::string> stream_key_of(std::string_view job_id, std::string_view video_path);

// The time a call reads and how it pauses between polls; tests move a fake
// clock instead of waiting. `cut_at` is the caller's own limit: a job still
// unsettled then ends with `cut_text`, and a job that may exist at the
// service is cancelled as after any other failure.
struct JobWait {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<Task<void>(std::chrono::steady_clock::duration)> sleep;
    std::optional<std::chrono::steady_clock::time_point> cut_at;
    std::string cut_text;
};

// The steady clock and a timer of the awaiting task's executor.
JobWait real_job_wait();

struct JobFailure {
    std::string text;
    // The caller's limit ended the job.
    bool cut = false;
};

// Submits the job under the idempotency key and follows it to its stream
// key. The submission is never repeated.
Task<std::expected<std::string, JobFailure>> request_video_job(hooks::Handle app, std::string idempotency_key,
                                                               VideoRequest request, JobWait wait);

}  // namespace tulv::net::video_job
