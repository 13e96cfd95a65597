#include "net/video_job.h"

#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>

#include "net/gateway_env.h"

namespace tulv::net::video_job {
namespace {

using nlohmann::json;
using testing::FakeHttpClient;
using testing::FakeReply;
using testing::GatewayEnv;

const std::string kJobId = "0123456789abcdefABCDEF0123456789";
const std::string kRequestId = "req-1";
const std::string kKey = "0190aaaabbbbccccddddeeeeffff0000";

FakeReply job_reply(std::string id, std::string request_id, std::string status,
                    std::optional<std::string> path = std::nullopt, std::chrono::seconds delay = {}) {
    json body{{"id", std::move(id)}, {"requestId", std::move(request_id)}, {"status", std::move(status)}};
    if (path) body["videoPath"] = *path;
    return FakeReply{200, {}, {body.dump()}, std::nullopt, delay};
}

FakeReply running(std::chrono::seconds delay = {}) { return job_reply(kJobId, kRequestId, "running", {}, delay); }

FakeReply ready(std::string version = "7") {
    return job_reply(kJobId, kRequestId, "running", "/api/video/jobs/" + kJobId + "/stream/" + version + "/index.m3u8");
}

net::TransportFailure broken() {
    net::TransportFailure f;
    f.kind = net::TransportError::send;
    f.text = "连接中断";
    return f;
}

// Answers the submission and the polls from a script, in order (the last
// answer repeats), and every cancel with 204.
class VideoJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.ship(json::array({{{"id", "a"}, {"url", "https://a.example"}}}));
        env.sign_in = net::SavedSignIn{"https://a.example", "tok"};
        make_client();
    }

    void make_client() {
        client = std::make_shared<FakeHttpClient>(
            [this](const net::Request& request) -> net::Outcome<FakeReply> {
                if (request.url.ends_with("/cancel")) return FakeReply{204, {}, {}, std::nullopt, {}};
                auto answer = script.front();
                if (script.size() > 1) script.pop_front();
                return answer;
            },
            env.clock);
        app = env.make_service(client);
    }

    std::expected<std::string, JobFailure> request(std::optional<std::chrono::seconds> cut = std::nullopt) {
        JobWait wait{.clock = *env.clock};
        if (cut) wait.cut_at = env.clock->now() + *cut;
        wait.cut_text = "cut";
        VideoRequest body{std::nullopt, kRequestId, "rain", std::nullopt, false, ""};
        return env.run(request_video_job(app, kKey, body, wait));
    }

    std::size_t sent(std::string_view kind) const {
        std::size_t n = 0;
        for (const auto& r : client->requests()) {
            const bool cancel = r.url.ends_with("/cancel");
            const bool poll = r.method == net::Method::get;
            n += kind == "cancel" ? cancel : kind == "poll" ? poll : (!cancel && !poll);
        }
        return n;
    }

    GatewayEnv env;
    std::deque<net::Outcome<FakeReply>> script;
    std::shared_ptr<FakeHttpClient> client;
    std::shared_ptr<net::ServiceContext> app;
};

std::string show(const std::expected<std::string, JobFailure>& outcome) {
    if (outcome) return "key " + *outcome;
    return (outcome.error().kind == JobError::cut ? "cut " : "error ") + outcome.error().text;
}

TEST_F(VideoJobTest, FollowsTheJobAndCancelsOnlyWhatMayExist) {
    using Script = std::vector<net::Outcome<FakeReply>>;
    const std::string unfinished_lost = "error 视频任务未完成（lost），未自动重试或播放旧回复。";
    struct Case {
        std::string name;
        Script answers;
        std::string want;
        std::size_t polls;
        std::size_t cancels;
    };
    const Case cases[] = {
        {"stream at once", {ready()}, "key " + kJobId + "/7", 0, 0},
        {"three polls", {running(), running(), job_reply(kJobId, kRequestId, "queued"), ready("0")},
         "key " + kJobId + "/0", 3, 0},
        {"31 digits", {job_reply(kJobId.substr(1), kRequestId, "queued")}, "error 账号服务返回了错配任务。", 0, 1},
        {"33 digits", {job_reply(kJobId + "a", kRequestId, "queued")}, "error 账号服务返回了错配任务。", 0, 1},
        {"a g", {job_reply("g" + kJobId.substr(1), kRequestId, "queued")}, "error 账号服务返回了错配任务。", 0, 1},
        {"another request", {job_reply(kJobId, "req-2", "queued")}, "error 账号服务返回了错配任务。", 0, 1},
        {"uncertain", {running(), job_reply(kJobId, kRequestId, "uncertain")},
         "error 视频任务未完成（uncertain），未自动重试或播放旧回复。", 1, 0},
        {"failed", {job_reply(kJobId, kRequestId, "failed")},
         "error 视频任务未完成（failed），未自动重试或播放旧回复。", 0, 0},
        {"unknown status", {job_reply(kJobId, kRequestId, "lost")}, unfinished_lost, 0, 1},
        {"no answer", {std::unexpected(broken())}, "error 账号服务请求未确认；未自动重试。", 0, 1},
        {"poll unanswered", {running(), std::unexpected(broken())}, "error 查询视频任务失败。", 1, 1},
        {"poll of another job", {running(), job_reply(kJobId.substr(0, 31) + "0", kRequestId, "running")},
         "error 任务查询归属不匹配。", 1, 1},
        {"poll of another request", {running(), job_reply(kJobId, "req-2", "running")}, "error 任务查询归属不匹配。", 1, 1},
        {"http 503", {FakeReply{503, {}, {"{}"}, std::nullopt, {}}}, "error 账号服务返回 HTTP 503，请检查账号状态和账号服务日志。",
         0, 1},
        {"not a job", {FakeReply{200, {}, {"{\"id\":1}"}, std::nullopt, {}}}, "error 账号服务任务协议错误。", 0, 1},
        {"empty version", {job_reply(kJobId, kRequestId, "done", "/api/video/jobs/" + kJobId + "/stream//index.m3u8")},
         "error 账号视频流版本无效。", 0, 0},
        {"letter in version", {ready("1a")}, "error 账号视频流版本无效。", 0, 0},
        {"another job's stream",
         {job_reply(kJobId, kRequestId, "done", "/api/video/jobs/" + kJobId.substr(1) + "0/stream/1/index.m3u8")},
         "error 账号视频流地址错配。", 0, 0},
        {"running at 600 s", {running(std::chrono::seconds(100))}, "error 账号视频任务超时，已请求取消。", 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script.assign(c.answers.begin(), c.answers.end());
        make_client();
        EXPECT_EQ(show(request()), c.want);
        EXPECT_EQ(sent("submit"), 1u);
        EXPECT_EQ(sent("poll"), c.polls);
        EXPECT_EQ(sent("cancel"), c.cancels);
    }
}

TEST_F(VideoJobTest, SubmitsPollsAndCancelsOnTheirAddresses) {
    script = {running(), std::unexpected(broken())};
    EXPECT_EQ(show(request()), "error 查询视频任务失败。");
    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto& submit = requests[0];
    EXPECT_EQ(submit.url, "https://a.example/api/video/jobs");
    EXPECT_EQ(*net::find_header(submit.headers, "idempotency-key"), kKey);
    EXPECT_EQ(*net::find_header(submit.headers, "x-request-id"), kRequestId);
    EXPECT_EQ(*net::find_header(submit.headers, "content-type"), "application/json");
    EXPECT_EQ(*net::find_header(submit.headers, "authorization"), "Bearer tok");
    EXPECT_EQ(submit.body, std::optional<std::string>(R"({"requestId":"req-1","characterId":"rain","exchangeId":null})"));
    EXPECT_EQ(submit.timeout, std::chrono::milliseconds(45'000));
    EXPECT_EQ(requests[1].url, "https://a.example/api/video/jobs/" + kJobId);
    EXPECT_EQ(requests[2].url, "https://a.example/api/video/requests/" + kKey + "/cancel");
    EXPECT_EQ(requests[2].method, net::Method::post);
    EXPECT_EQ(requests[2].timeout, std::chrono::milliseconds(10'000));
}

TEST_F(VideoJobTest, TheCallersLimitCutsARunningJobAndCancelsIt) {
    script = {running()};
    EXPECT_EQ(show(request(std::chrono::seconds(5))), "cut cut");
    EXPECT_EQ(sent("cancel"), 1u);
    // 0.75 s apart: the poll that would start after 5 s is not sent.
    EXPECT_EQ(sent("poll"), 6u);
}

TEST_F(VideoJobTest, NothingIsSentWithoutASignIn) {
    script = {ready()};
    env.sign_in.reset();
    EXPECT_EQ(show(request()), "error 请登录有效的 Tulv 账号。");
    EXPECT_EQ(client->count(), 0u);
}

TEST(VideoRequestBody, WritesItsMembersInOrder) {
    VideoRequest plain{std::nullopt, "r", "c", std::nullopt, false, ""};
    EXPECT_EQ(write_video_request(plain), R"({"requestId":"r","characterId":"c","exchangeId":null})");
    VideoRequest full{JobDiagnostic{{"s", "e", std::nullopt, "user"}, "yes"}, "r", "c", "e", true, "near"};
    EXPECT_EQ(write_video_request(full),
              R"({"diagnostic":{"consent":"yes","sessionId":"s","exchangeId":"e","deliveryId":null,"trigger":"user"},)"
              R"("requestId":"r","characterId":"c","exchangeId":"e","later":true,"framing":"near"})");
}

TEST(VideoJobReader, ReadsAStrictJob) {
    struct Case {
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {R"({"id":"a","requestId":"r","status":"queued","extra":[1]})", "a r queued -"},
        {R"({"id":"a","requestId":"r","status":"queued","videoPath":null})", "a r queued -"},
        {R"({"id":"a","requestId":"r","status":"s","videoPath":"/p"})", "a r s /p"},
        {R"({"id":"a","requestId":"r","status":"s","videoPath":3})", "账号服务任务协议错误。"},
        {R"({"id":"a","requestId":"r"})", "账号服务任务协议错误。"},
        {R"({"id":"a","id":"b","requestId":"r","status":"s"})", "账号服务任务协议错误。"},
        {R"({"id":7,"requestId":"r","status":"s"})", "账号服务任务协议错误。"},
        {R"(["a"])", "账号服务任务协议错误。"},
        {R"({"id":"a","requestId":"r","status":"s"} x)", "账号服务任务协议错误。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto job = parse_job(c.body);
        const auto got = job ? job->id + " " + job->request_id + " " + job->status + " " + job->video_path.value_or("-")
                             : job.error();
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace
}  // namespace tulv::net::video_job
