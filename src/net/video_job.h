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
#include <optional>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/clock.h"
#include "base/result.h"
#include "net/video_job_body.h"
#include "net/service_context.h"
#include "net/http_client.h"

namespace tulv::net::video_job {

inline constexpr std::string_view kUnconfirmed = "账号服务请求未确认；未自动重试。";
inline constexpr std::string_view kMismatchedJob = "账号服务返回了错配任务。";
inline constexpr std::string_view kPollFailed = "查询视频任务失败。";
inline constexpr std::string_view kPollMismatch = "任务查询归属不匹配。";
inline constexpr std::string_view kJobTimedOut = "账号视频任务超时，已请求取消。";
inline constexpr std::string_view kNoServiceConfigured = "请配置当前环境的账号服务。";
inline constexpr std::chrono::seconds kJobWaitLimit{600};
inline constexpr std::chrono::milliseconds kPollSpacing{750};
inline constexpr std::chrono::seconds kRequestLimit{45};
inline constexpr std::chrono::seconds kCancelLimit{10};

// A 2xx answer read (at most 64 KiB) and parsed as a `Job`.
Task<Result<Job>> read_video_job(net::Response& response);

// The time a call reads and how it pauses between polls; tests move a fake
// clock instead of waiting. The clock outlives the call. `cut_at` is the
// caller's own limit: a job still unsettled then ends with `cut_text`, and a
// job that may exist at the service is cancelled as after any other failure.
struct JobWait {
    WaitClock& clock = steady_wait_clock();
    std::optional<std::chrono::steady_clock::time_point> cut_at = {};
    std::string cut_text = {};
};

// `cut`: the caller's limit ended the job.
enum class JobError { failed, cut };
using JobFailure = Failure<JobError>;

// Submits the job under the idempotency key and follows it to its stream
// key. The submission is never repeated.
Task<std::expected<std::string, JobFailure>> request_video_job(ServiceHandle app, std::string idempotency_key,
                                                               VideoRequest request, JobWait wait);

}  // namespace tulv::net::video_job
