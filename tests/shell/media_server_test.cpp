#include "shell/media_server.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

struct MediaServerTest : ::testing::Test {
    MediaServerTest() {
        auto started = MediaServer::start();
        EXPECT_TRUE(started.has_value());
        server = std::move(*started);
        host = server->origin().substr(std::string("http://").size());
        testing::write_file(dir / "clip.mp4", "0123456789");
        server->allow_asset_file((dir / "clip.mp4").string());
        testing::write_file(dir / "secret.txt", "secret");
        server->register_stream_route("object/", [](const StreamRequest& r) {
            return answer_with_range("video/mp4", r.range, "object:" + r.path);
        });
        server->register_stream_route("object/special/", [](const StreamRequest& r) {
            return answer_with_range("video/mp4", r.range, "special:" + r.path);
        });
    }
    std::string asset(const std::string& name) {
        std::string path = (dir / name).string(), out;
        for (char c : path) out += c == '/' ? std::string("%2F") : std::string(1, c);
        return "/" + server->token() + "/asset/" + out;
    }
    testing::TempDir dir;
    std::unique_ptr<MediaServer> server;
    std::string host;
};

TEST_F(MediaServerTest, TokenHostAndScopeDecide) {
    EXPECT_EQ(server->token().size(), 32u);
    EXPECT_TRUE(server->origin().starts_with("http://127.0.0.1:"));
    struct Case {
        std::string name;
        std::string method;
        std::string target;
        std::string host;
        std::optional<std::string> range;
        int status;
        std::string body;
    };
    std::string t = server->token();
    std::string wrong = t;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    const Case cases[] = {
        {"whole asset", "GET", asset("clip.mp4"), host, std::nullopt, 200, "0123456789"},
        {"asset range", "GET", asset("clip.mp4"), host, "bytes=2-4", 206, "234"},
        {"asset suffix", "GET", asset("clip.mp4"), host, "bytes=-2", 206, "89"},
        {"asset past end", "GET", asset("clip.mp4"), host, "bytes=10-", 416, ""},
        {"file outside the scope", "GET", asset("secret.txt"), host, std::nullopt, 403, "该文件不在允许范围内。"},
        {"wrong token", "GET", "/" + wrong + "/stream/object/a", host, std::nullopt, 403, "拒绝访问。"},
        {"no token", "GET", "/stream/object/a", host, std::nullopt, 403, "拒绝访问。"},
        {"wrong host", "GET", "/" + t + "/stream/object/a", "localhost", std::nullopt, 403, "拒绝访问。"},
        {"write", "POST", "/" + t + "/stream/object/a", host, std::nullopt, 405, "仅支持读取。"},
        {"stream route", "GET", "/" + t + "/stream/object/a%20b?x=1", host, std::nullopt, 200, "object:object/a b"},
        {"longest prefix", "GET", "/" + t + "/stream/object/special/x", host, "bytes=0-6", 206, "special"},
        {"no route", "GET", "/" + t + "/stream/film/x", host, std::nullopt, 404, "找不到该资源。"},
        {"bad escape", "GET", "/" + t + "/stream/object/%zz", host, std::nullopt, 400, "地址无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = server->answer(c.method, c.target, c.host, c.range);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.headers.front().value, "tulv://localhost");
    }
    auto whole = server->answer("GET", asset("clip.mp4"), host, std::nullopt);
    EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
    auto part = server->answer("GET", asset("clip.mp4"), host, "bytes=2-4");
    EXPECT_EQ(part.header("Content-Range"), "bytes 2-4/10");
}

TEST(MediaContentType, SignatureThenExtension) {
    EXPECT_EQ(media_content_type("/a/index.m3u8", "#EXTM3U"), "application/vnd.apple.mpegurl");
    EXPECT_EQ(media_content_type("/a/part-1.m4s", std::string("\0\0\0\x18styp", 8)), "video/iso.segment");
    EXPECT_EQ(media_content_type("/a/x.bin", std::string("\0\0\0\x20" "ftypisom", 12)), "video/mp4");
    EXPECT_EQ(media_content_type("/a/x.jpg", "\xff\xd8\xff\xe0"), "image/jpeg");
}

}  // namespace
}  // namespace tulv::shell
