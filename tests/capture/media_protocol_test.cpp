// The media protocol's routes on the real loopback media server, over real
// sockets, with tasks on a real runtime.
#include "capture/media_protocol.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/runtime.h"
#include "characters/sealed_cache.h"
#include "shell/media_server.h"
#include "support/fake_credential_store.h"
#include "support/loopback_browser.h"
#include "support/test_helpers.h"

namespace tulv::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";

struct Reply {
    int status = 0;
    std::string raw;
    std::string body;
    std::string header(std::string_view name) const { return testing::answer_header(raw, name); }
};

std::string webp_frame() { return "RIFF\x10\0\0\0WEBPVP8 "s + std::string(9000, 'w'); }

struct MediaProtocolTest : ::testing::Test {
    void SetUp() override {
        auto started = shell::MediaServer::start();
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
        host = server->origin().substr(std::string("http://").size());
        port = static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
        store.put("cache-key", std::string(64, '3'));
        shell::RouteSink sink = [this](std::string prefix, shell::StreamRoute route, shell::StreamCaps caps) {
            server->register_stream_route(std::move(prefix), std::move(route), caps);
        };
        register_media_routes(sink, {cache, root.path(), runtime.executor(), runtime.blocking_executor()});
    }
    void TearDown() override {
        server->stop();
        runtime.stop();
    }
    Reply fetch(std::string method, std::string path, std::string extra = "", std::string token = "",
                std::string host_header = "") {
        const std::string target = "/" + (token.empty() ? server->token() : token) + "/stream" + path;
        const std::string request = method + " " + target + " HTTP/1.1\r\nHost: " +
                                    (host_header.empty() ? host : host_header) + "\r\n" + extra +
                                    "Connection: close\r\n\r\n";
        Reply reply;
        reply.raw = testing::browser_exchange(port, request);
        if (reply.raw.size() >= 12) reply.status = std::stoi(reply.raw.substr(9, 3));
        reply.body = testing::answer_body(reply.raw);
        return reply;
    }
    fs::path poster(std::string_view id) const { return root / ("work/cache/posters/" + std::string(id)); }

    testing::TempDir root;
    testing::FakeCredentialStore store;
    characters::SealedCache cache{root.path(), &store, std::nullopt};
    Runtime runtime;
    std::unique_ptr<shell::MediaServer> server;
    std::string host;
    std::uint16_t port = 0;
};

TEST_F(MediaProtocolTest, AnswersEachPathByItsBranch) {
    const std::string clip = "\0\0\0\x18" "ftypisom"s + std::string(5000, 'v');
    ASSERT_TRUE(characters::seal_asset(cache, characters::SealedKind::objects, kId, clip));
    testing::write_file(poster(kId), webp_frame());
    const std::string id(kId);
    struct Case {
        std::string method;
        std::string path;
        std::string extra;
        int status;
        std::string body;  // for errors and small answers; "" skips
    };
    const Case cases[] = {
        {"GET", "/object/" + id, "Range: bytes=100-\r\n", 206, clip.substr(100)},
        // The query is not part of the path.
        {"GET", "/object/" + id + "?v=2", "", 200, clip},
        // A Range with a byte above 0x7E is no range at all.
        {"GET", "/object/" + id, "Range: bytes=100-\xC3\xA9\r\n", 200, clip},
        {"HEAD", "/object/" + id, "", 405, ""},
        {"OPTIONS", "/object/" + id, "", 405, "仅支持读取。"},
        {"GET", "/object/0123456789ABCDEF0123456789ABCDEF", "", 400, "素材地址无效。"},
        {"GET", "/object/" + id + "/x", "", 400, "素材地址无效。"},
        {"GET", "/object/%30123456789abcdef0123456789abcde", "", 400, "素材地址无效。"},
        {"GET", "/object/00000000000000000000000000000000", "", 404, "人物素材不在本机缓存里。"},
        {"GET", "/poster/" + id + "?v=2", "", 200, webp_frame()},
        {"POST", "/poster/" + id, "", 405, "仅支持读取。"},
        {"GET", "/poster/0123456789ABCDEF0123456789ABCDEF", "", 400, "静帧地址无效。"},
        {"GET", "/poster/00000000000000000000000000000000", "", 404, "静帧尚未缓存。"},
        {"GET", "/film/" + id, "", 404, "找不到该资源。"},
        {"GET", "/pin/1", "", 404, "找不到该资源。"},
        {"GET", "/", "", 409, "视频流地址无效。"},
        {"GET", "/pin", "", 409, "视频流地址无效。"},
        {"GET", "/posters/" + id, "", 409, "视频流地址无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        const auto reply = fetch(c.method, c.path, c.extra);
        EXPECT_EQ(reply.status, c.status) << reply.raw.substr(0, 300);
        if (!c.body.empty()) {
            EXPECT_TRUE(reply.body == c.body) << reply.body.substr(0, 100);
        }
        // Answers name the app origin, never "*".
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "tulv://localhost");
    }
    const auto ranged = fetch("GET", "/object/" + id, "Range: bytes=100-\r\n");
    EXPECT_EQ(ranged.header("Content-Type"), "video/mp4");
    EXPECT_EQ(ranged.header("Content-Range"), "bytes 100-5011/5012");
    const auto frame = fetch("GET", "/poster/" + id);
    EXPECT_EQ(frame.header("Content-Type"), "image/webp");
    EXPECT_EQ(frame.header("Cache-Control"), "public, max-age=31536000, immutable");
}

TEST_F(MediaProtocolTest, RefusesAWrongTokenOrHost) {
    const std::string path = "/object/" + std::string(kId);
    EXPECT_EQ(fetch("GET", path, "", std::string(32, '0')).status, 403);
    EXPECT_EQ(fetch("GET", path, "", "", "localhost:1").status, 403);
}

TEST_F(MediaProtocolTest, AStoredFrameThatIsNoImageIsDeleted) {
    const std::string id(kId);
    testing::write_file(poster(kId), "\xFF\xD8\xFF\xE0 a jpeg frame"s);
    const auto first = fetch("GET", "/poster/" + id);
    EXPECT_EQ(first.status, 404);
    EXPECT_EQ(first.body, "静帧缓存无效。");
    EXPECT_FALSE(fs::exists(poster(kId)));
    const auto second = fetch("GET", "/poster/" + id);
    EXPECT_EQ(second.status, 404);
    EXPECT_EQ(second.body, "静帧尚未缓存。");
}

}  // namespace
}  // namespace tulv::capture
