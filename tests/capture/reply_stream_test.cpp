#include "capture/reply_stream.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/snapshot.h"
#include "net/gateway_env.h"

namespace tulv::capture {
namespace {

using nlohmann::json;
using testing::FakeHttpClient;
using testing::FakeReply;
using testing::GatewayEnv;

constexpr std::string_view kJob = "0123456789abcdef0123456789abcdef";
const std::string kKey = std::string(kJob) + "/7";

TEST(ReplyStreamPath, AcceptsOnlyTheThreeFilesOfAKey) {
    struct Case {
        std::string path;
        std::string want;
    };
    const std::string job(kJob);
    const Case cases[] = {
        {"/" + job + "/7/index.m3u8", job + " 7 index.m3u8"},
        {"//" + job + "/007/init.mp4", job + " 007 init.mp4"},
        {"/0123456789ABCDEF0123456789abcdef/0/part-00012.m4s", "0123456789ABCDEF0123456789abcdef 0 part-00012.m4s"},
        {"/" + job + "/7/index.m3u8/", "视频流地址无效。"},
        {"/" + job.substr(1) + "/7/index.m3u8", "视频流地址无效。"},
        {"/" + job + "0/7/index.m3u8", "视频流地址无效。"},
        {"/" + job + "/7a/index.m3u8", "视频流地址无效。"},
        {"/" + job + "//index.m3u8", "视频流地址无效。"},
        {"/" + job + "/7", "视频流地址无效。"},
        {"/%30123456789abcdef0123456789abcd/7/index.m3u8", "视频流地址无效。"},
        {"/" + job.substr(1) + "/7/INDEX.m3u8", "视频流地址无效。"},
        {"/" + job + "/7/part-1.m4s", "视频分片地址无效。"},
        {"/" + job + "/7/part-000001.m4s", "视频分片地址无效。"},
        {"/" + job + "/7/part-0000a.m4s", "视频分片地址无效。"},
        {"/" + job + "/7/INDEX.m3u8", "视频分片地址无效。"},
        {"/" + job + "/7/index%2Em3u8", "视频分片地址无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto parsed = parse_stream_path(c.path);
        const auto got = parsed ? std::string(parsed->job) + " " + std::string(parsed->version) + " " +
                                      std::string(parsed->file)
                                : parsed.error();
        EXPECT_EQ(got, c.want);
    }
}

// The proxy against a scripted service: `serve` answers one file of the
// current reply's stream.
class ReplyStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.ship(json::array({{{"id", "a"}, {"url", "https://a.example"}}}));
        env.sign_in = net::SavedSignIn{"https://a.example", "tok"};
        client = std::make_shared<FakeHttpClient>([this](const net::Request& request) {
            if (on_request) on_request();
            return net::Outcome<FakeReply>(answer(request));
        });
        hooks = env.make_service(client);
        show_reply("r1", kKey);
    }

    void show_reply(std::string request_id, std::string stream) {
        auto lock = state.lock();
        (*lock)->clip.requestId = "r1";
        (*lock)->playback = core::Playback{};
        (*lock)->playback->reply = core::PlaybackReply{std::move(request_id), std::move(stream)};
    }

    shell::ProtocolResponse serve(std::string path, std::string method = "GET") {
        return env.run(serve_reply_stream({state, *hooks->logger, hooks}, {std::move(method), std::move(path), {}}));
    }

    std::vector<json> received() const {
        std::vector<json> out;
        const auto path = env.dir.path() / "work/logs/player.jsonl";
        log::flush_log();
        if (!std::filesystem::exists(path)) return out;
        for (const auto& line : testing::read_lines(path)) {
            if (line.empty()) continue;
            auto entry = json::parse(line);
            if (entry.value("event", "") == "reply_resource_received") out.push_back(std::move(entry));
        }
        return out;
    }

    std::size_t received_logs() const { return received().size(); }

    GatewayEnv env;
    Guarded<core::AppSnapshot> state;
    std::function<FakeReply(const net::Request&)> answer = [](const net::Request& r) {
        return FakeReply{200, {}, {"bytes of " + r.url}, std::nullopt, {}};
    };
    std::function<void()> on_request;
    std::shared_ptr<FakeHttpClient> client;
    std::shared_ptr<net::ServiceContext> hooks;
};

TEST_F(ReplyStreamTest, ServesEachFileOfTheShownReplyUnchanged) {
    struct Case {
        std::string file;
        std::string type;
    };
    const Case cases[] = {{"index.m3u8", "application/vnd.apple.mpegurl"},
                          {"init.mp4", "video/mp4"},
                          {"part-00000.m4s", "video/mp4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto reply = serve("/" + kKey + "/" + c.file);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), c.type);
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "tulv://localhost");
        EXPECT_EQ(reply.body, "bytes of https://a.example/api/video/jobs/" + std::string(kJob) + "/stream/7/" + c.file);
    }
    const auto sent = client->requests().at(0);
    EXPECT_EQ(*net::find_header(sent.headers, "authorization"), "Bearer tok");
    EXPECT_EQ(sent.timeout, std::chrono::milliseconds(20'000));
    const auto logs = received();
    ASSERT_EQ(logs.size(), 3u);
    for (const auto& line : logs) {
        EXPECT_EQ(line.value("requestId", ""), "r1");
        EXPECT_TRUE(line["data"]["elapsedMs"].is_number());
    }
    EXPECT_EQ(logs[2]["data"]["resource"], "part-00000.m4s");
}

TEST_F(ReplyStreamTest, RefusesWithoutAskingTheServiceWhenTheReplyIsNotShown) {
    struct Case {
        std::string name;
        std::string method;
        std::string request_id;
        std::string stream;
        std::string want;
    };
    const Case cases[] = {
        {"head", "HEAD", "r1", kKey, "视频流仅支持读取。"},
        {"post", "POST", "r1", kKey, "视频流仅支持读取。"},
        {"another stream", "GET", "r1", std::string(kJob) + "/8", "视频回复已结束或被替换。"},
        {"another clip", "GET", "r0", kKey, "视频回复已结束或被替换。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show_reply(c.request_id, c.stream);
        const auto reply = serve("/" + kKey + "/index.m3u8", c.method);
        EXPECT_EQ(reply.status, 409);
        EXPECT_EQ(reply.body, c.want);
    }
    EXPECT_EQ(client->count(), 0u);
    EXPECT_EQ(received_logs(), 0u);
}

TEST_F(ReplyStreamTest, ServiceFailuresAndLimitsAreRefusals) {
    struct Case {
        std::string file;
        FakeReply reply;
        std::string want;
    };
    const Case cases[] = {
        {"index.m3u8", FakeReply{404, {}, {"gone"}, std::nullopt, {}}, "409 视频流不可用（HTTP 404）。"},
        {"index.m3u8", FakeReply{200, {}, {std::string(131'072, 'p')}, std::nullopt, {}}, "200 131072"},
        {"index.m3u8", FakeReply{200, {}, {std::string(131'073, 'p')}, std::nullopt, {}}, "409 账号服务响应超过限制。"},
        {"part-00001.m4s", FakeReply{200, {}, {std::string(131'073, 's')}, std::nullopt, {}}, "200 131073"},
        {"init.mp4", FakeReply{200, {}, {"ab"}, net::TransportFailure{}, {}}, "409 账号服务传输中断。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        answer = [&c](const net::Request&) { return c.reply; };
        const auto reply = serve("/" + kKey + "/" + c.file);
        const auto got = std::to_string(reply.status) + " " +
                         (reply.status == 200 ? std::to_string(reply.body.size()) : reply.body);
        EXPECT_EQ(got, c.want);
    }
    EXPECT_EQ(received_logs(), 2u);
}

TEST_F(ReplyStreamTest, AReplyReplacedDuringTheFetchDropsTheBytes) {
    on_request = [this] { show_reply("r2", std::string(kJob) + "/8"); };
    const auto reply = serve("/" + kKey + "/part-00003.m4s");
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.body, "视频流已被替换。");
    EXPECT_EQ(client->count(), 1u);
    EXPECT_EQ(received_logs(), 0u);
}

}  // namespace
}  // namespace tulv::capture
