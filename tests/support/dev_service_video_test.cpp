// The video job client against the development service over real sockets:
// the job followed to its stream, the scripted ends and their cancels, and
// the stream's files as the service serves them.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "base/read_file.h"
#include "base/runtime.h"
#include "net/gateway.h"
#include "net/routes.h"
#include "net/video_job.h"
#include "support/dev_service.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_video.h"
#include "support/fake_http.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;
namespace job = net::video_job;

class DevVideoService : public ::testing::Test {
protected:
    void SetUp() override {
        service = DevService::start({0, {}, false}).value();
        video = std::make_unique<DevVideo>(add_video_endpoints(*service));
        write_file(root.path() / "config/service.json",
                   json{{"routes", {{{"id", "local"}, {"url", service->url()}}}}}.dump());
        client = net::make_client(runtime.executor(), net::service_client_config()).value();
        hooks = dev_session_service(root.path(), std::make_shared<net::routes::RouteTable>(root.path()),
                                    log::init_logger(root.path()), runtime.executor(), client, service->url());
    }
    void TearDown() override {
        runtime.stop();
    }

    std::string request(std::string key, std::string request_id) {
        return request(std::move(key), job::VideoRequest{std::nullopt, std::move(request_id), "rain", "x1", false, ""});
    }
    std::string request(std::string key, job::VideoRequest body) {
        job::JobWait wait;
        auto task = job::request_video_job(hooks, std::move(key), std::move(body), std::move(wait));
        auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
        const auto outcome = future.get();
        return outcome ? "key " + *outcome : "error " + outcome.error().text;
    }

    TempDir root;
    Runtime runtime;
    std::unique_ptr<DevService> service;
    std::unique_ptr<DevVideo> video;
    std::shared_ptr<net::Client> client;
    net::ServiceHandle hooks;
};

TEST_F(DevVideoService, JobsEndAsScriptedAndWhatMayExistIsCancelled) {
    struct Case {
        std::string name;
        DevVideoScript script;
        std::string want;
        std::size_t request_cancels;
    };
    const Case cases[] = {
        {"two polls", {.polls = 2}, "key 00000000000000000000000000000001/1", 0},
        {"failed", {.polls = 1, .end_status = "failed"}, "error 视频任务未完成（failed），未自动重试或播放旧回复。", 0},
        {"unknown status", {.end_status = "melted"}, "error 视频任务未完成（melted），未自动重试或播放旧回复。", 1},
        {"wrong id", {.wrong_id = true}, "error 账号服务返回了错配任务。", 2},
        {"wrong request", {.wrong_request = true}, "error 账号服务返回了错配任务。", 3},
        {"hang-up", {.hang_up = true}, "error 账号服务请求未确认；未自动重试。", 4},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        video->set_script(c.script);
        const auto number = std::to_string(++n);
        const auto before = video->submissions().size();
        EXPECT_EQ(request("key-" + number, "req-" + number), c.want);
        // Never repeated, not even after a hang-up on a kept connection.
        EXPECT_EQ(video->submissions().size(), before + 1);
        EXPECT_EQ(video->request_cancels().size(), c.request_cancels);
    }
    EXPECT_EQ(video->request_cancels().at(0), "key-3");
    // The same key is the same job: nothing new is made.
    video->set_script({});
    EXPECT_EQ(request("key-1", "req-1"), "key 00000000000000000000000000000001/1");
    EXPECT_EQ(video->submissions().at(0), (json{{"requestId", "req-1"}, {"characterId", "rain"}, {"exchangeId", "x1"}}));
}

// What the service receives, byte for byte and header by header: the
// members in their order, a later and a framing only when set, the
// diagnostic first and only when given.
TEST_F(DevVideoService, TheServiceReceivesEachMemberInItsPlace) {
    const job::JobDiagnostic diagnostic{{"s-1", "x2", "d-2", "outreach"}, "delivery"};
    struct Case {
        std::string name;
        job::VideoRequest body;
        std::string want;
    };
    const Case cases[] = {
        {"plain", {std::nullopt, "req-1", "rain", "x1", false, ""},
         R"({"requestId":"req-1","characterId":"rain","exchangeId":"x1"})"},
        {"no exchange, her framing", {std::nullopt, "req-2", "rain", std::nullopt, false, "near"},
         R"({"requestId":"req-2","characterId":"rain","exchangeId":null,"framing":"near"})"},
        {"everything", {diagnostic, "req-3", "rain", "x2", true, "far"},
         R"({"diagnostic":{"consent":"delivery","sessionId":"s-1","exchangeId":"x2","deliveryId":"d-2",)"
         R"("trigger":"outreach"},"requestId":"req-3","characterId":"rain","exchangeId":"x2","later":true,)"
         R"("framing":"far"})"},
        {"a diagnostic without delivery", {job::JobDiagnostic{{"s-1", "x4", std::nullopt, "user"}, "delivery"}, "req-4",
                                           "rain", "x4", false, ""},
         R"({"diagnostic":{"consent":"delivery","sessionId":"s-1","exchangeId":"x4","deliveryId":null,)"
         R"("trigger":"user"},"requestId":"req-4","characterId":"rain","exchangeId":"x4"})"},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto key = "key-" + c.name;
        EXPECT_TRUE(request(key, c.body).starts_with("key "));
        const auto got = video->submitted();
        ASSERT_EQ(got.size(), ++n);
        EXPECT_EQ(got.back().body, c.want);
        EXPECT_EQ(got.back().idempotency_key, key);
        EXPECT_EQ(got.back().request_id, c.body.request_id);
    }
}

TEST(DevReplyStream, TheBuildMadeThreeOneSecondSegments) {
    const auto playlist = read_file(dev_reply_hls_dir() / "index.m3u8");
    ASSERT_TRUE(playlist) << playlist.error();
    EXPECT_NE(playlist->find("#EXT-X-MAP:URI=\"init.mp4\""), std::string::npos);
    for (const char* file : {"init.mp4", "part-00000.m4s", "part-00001.m4s", "part-00002.m4s"}) {
        SCOPED_TRACE(file);
        EXPECT_NE(playlist->find(file), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(dev_reply_hls_dir() / file));
    }
}

}  // namespace
}  // namespace tulv::testing
