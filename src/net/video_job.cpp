#include "net/video_job.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "net/gateway.h"

namespace tulv::net::video_job {
namespace {

constexpr std::string_view kJobsPath = "/api/video/jobs";

using JobResult = std::expected<std::string, JobFailure>;

std::unexpected<JobFailure> job_failure(std::string_view text) {
    return std::unexpected(JobFailure{JobError::failed, std::string(text)});
}

bool still_running(std::string_view status) {
    return status == "queued" || status == "submitting" || status == "running";
}

bool ended_at_service(std::string_view status) {
    return status == "failed" || status == "cancelled" || status == "uncertain";
}

std::string unfinished_text(std::string_view status) {
    return "视频任务未完成（" + std::string(status) + "），未自动重试或播放旧回复。";
}

// What one job request may still take: its own limit, or less when the
// caller's limit comes first.
std::chrono::milliseconds request_limit(const JobWait& wait, std::chrono::milliseconds own) {
    if (!wait.cut_at) return own;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*wait.cut_at - wait.clock.now());
    return std::clamp(left, std::chrono::milliseconds(1), own);
}

bool past_cut(const JobWait& wait) { return wait.cut_at && wait.clock.now() >= *wait.cut_at; }

// The submission, the polls and the cancel of one call.
class JobCall {
public:
    JobCall(ServiceHandle app, std::string base, std::string token, std::string key, VideoRequest request, JobWait wait)
        : m_app(std::move(app)),
          m_base(std::move(base)),
          m_token(std::move(token)),
          m_cancel_url(m_base + "/api/video/requests/" + key + "/cancel"),
          m_key(std::move(key)),
          m_request(std::move(request)),
          m_wait(std::move(wait)) {}

    Task<JobResult> run() {
        auto outcome = co_await follow();
        if (!outcome && m_cancel_armed) co_await send_cancel();
        co_return outcome;
    }

private:
    net::Request job_request(net::Method method, std::string url, std::chrono::milliseconds limit) const {
        auto request = net::build_request(m_app->service_http, method, std::move(url));
        net::gateway::set_bearer(request, m_token);
        request.timeout = request_limit(m_wait, limit);
        return request;
    }

    // A failure of a request that the caller's limit may have cut short.
    std::unexpected<JobFailure> cut_or(std::string_view text) const {
        if (past_cut(m_wait)) return std::unexpected(JobFailure{JobError::cut, m_wait.cut_text});
        return job_failure(text);
    }

    Task<JobResult> follow() {
        auto submit = job_request(net::Method::post, m_base + std::string(kJobsPath), kRequestLimit);
        net::set_header(submit.headers, "Idempotency-Key", m_key);
        if (net::is_header_value(m_request.request_id)) {
            net::set_header(submit.headers, "X-Request-Id", m_request.request_id);
        } else if (!submit.build_error) {
            submit.build_error = "请求头无效。";
        }
        submit.body = write_video_request(m_request);
        net::set_header(submit.headers, "Content-Type", "application/json");
        auto answer = co_await net::gateway::gateway_send(m_app, std::move(submit));
        if (!answer) co_return cut_or(kUnconfirmed);
        auto job = co_await read_video_job(*answer);
        if (!job) co_return cut_or(job.error());
        if (!is_job_id(job->id) || job->request_id != m_request.request_id) co_return job_failure(kMismatchedJob);

        const auto job_id = job->id;
        const auto waiting_since = m_wait.clock.now();
        const auto poll_url = m_base + std::string(kJobsPath) + "/" + job_id;
        for (;;) {
            if (job->video_path) {
                m_cancel_armed = false;
                auto key = stream_key_of(job_id, *job->video_path);
                if (!key) co_return job_failure(key.error());
                co_return std::move(*key);
            }
            if (!still_running(job->status)) {
                if (ended_at_service(job->status)) m_cancel_armed = false;
                co_return job_failure(unfinished_text(job->status));
            }
            if (m_wait.clock.now() - waiting_since > kJobWaitLimit) co_return job_failure(kJobTimedOut);
            if (past_cut(m_wait)) co_return cut_or(m_wait.cut_text);
            co_await m_wait.clock.sleep_until(m_wait.clock.now() + kPollSpacing);
            if (past_cut(m_wait)) co_return cut_or(m_wait.cut_text);

            auto polled = co_await net::gateway::gateway_send(m_app, job_request(net::Method::get, poll_url, kRequestLimit));
            if (!polled) co_return cut_or(kPollFailed);
            auto next = co_await read_video_job(*polled);
            if (!next) co_return cut_or(next.error());
            if (next->id != job_id || next->request_id != m_request.request_id) co_return job_failure(kPollMismatch);
            job = std::move(next);
        }
    }

    // Its outcome is never reported: the failure that called for it is.
    Task<void> send_cancel() {
        m_cancel_armed = false;
        auto request = net::build_request(m_app->service_http, net::Method::post, m_cancel_url);
        net::gateway::set_bearer(request, m_token);
        request.timeout = kCancelLimit;
        auto answer = co_await net::gateway::gateway_send(m_app, std::move(request));
        (void)answer;
    }

    ServiceHandle m_app;
    std::string m_base;
    std::string m_token;
    std::string m_cancel_url;
    std::string m_key;
    VideoRequest m_request;
    JobWait m_wait;
    bool m_cancel_armed = true;
};

}  // namespace

Task<Result<Job>> read_video_job(net::Response& response) {
    const auto status = response.status();
    if (status < 200 || status > 299) {
        co_return fail("账号服务返回 HTTP " + std::to_string(status) + "，请检查账号状态和账号服务日志。");
    }
    auto body = co_await net::gateway::read_limited_body(response, kJobBodyLimit);
    if (!body) co_return fail(std::move(body).error());
    co_return parse_job(*body);
}

Task<std::expected<std::string, JobFailure>> request_video_job(ServiceHandle app, std::string idempotency_key,
                                                               VideoRequest request, JobWait wait) {
    auto base = net::gateway::service_url(*app);
    if (!base) co_return job_failure(base.error());
    if (!*base) co_return job_failure(kNoServiceConfigured);
    auto saved = net::gateway::service_credentials(*app);
    if (!saved) co_return job_failure(saved.error());
    auto token = net::gateway::check_token(*saved);
    if (!token) co_return job_failure(token.error());
    JobCall call(std::move(app), std::move(**base), std::move(*token), std::move(idempotency_key), std::move(request),
                 std::move(wait));
    co_return co_await call.run();
}

}  // namespace tulv::net::video_job
