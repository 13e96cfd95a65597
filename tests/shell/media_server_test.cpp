#include "shell/media_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "os/descriptors.h"
#include "support/idle_connections.h"
#include "support/loopback_browser.h"
#include "support/test_helpers.h"
#include "support/poll.h"

namespace tulv::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Reply {
    int status = 0;
    std::string raw;
    std::string body;
    std::string header(std::string_view name) const { return testing::answer_header(raw, name); }
};

Reply parse_reply(std::string raw) {
    Reply reply;
    if (raw.starts_with("HTTP/1.1 ") && raw.size() >= 12) reply.status = std::stoi(raw.substr(9, 3));
    reply.body = testing::answer_body(raw);
    reply.raw = std::move(raw);
    return reply;
}

std::string request_text(std::string_view method, std::string_view target, std::string_view host,
                         std::string_view extra = "", std::string_view connection = "close") {
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" +
           std::string(extra) + "Connection: " + std::string(connection) + "\r\n\r\n";
}

bool eventually(const std::function<bool()>& done) { return tulv::testing::wait_until(done, 5s); }

// A route that answers at once with what the callable makes of the request.
StreamRoute answering(std::function<ProtocolResponse(const StreamRequest&)> make) {
    return [make = std::move(make)](StreamRequest request, StreamResponder done) { done(make(request)); };
}

ProtocolResponse text(std::string body) { return protocol_response(200, {{"Content-Type", "text/plain"}}, std::move(body)); }

struct MediaServerTest : ::testing::Test {
    MediaServerTest() {
        auto started = MediaServer::start();
        EXPECT_TRUE(started.has_value());
        server = std::move(*started);
        host = server->origin().substr(std::string("http://").size());
        port = static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
        token = server->token();
        testing::write_file(dir / "clip.mp4", "0123456789");
        server->allow_asset_file((dir / "clip.mp4").string());
        testing::write_file(dir / "secret.txt", "secret");
    }
    std::string asset(const std::string& name) {
        std::string path = (dir / name).string(), out;
        for (char c : path) out += c == '/' ? std::string("%2F") : std::string(1, c);
        return "/" + token + "/asset/" + out;
    }
    std::string stream(std::string_view path) { return "/" + token + "/stream" + std::string(path); }
    Reply fetch(std::string_view method, std::string_view target, std::string_view extra = "") {
        return parse_reply(testing::browser_exchange(port, request_text(method, target, host, extra)));
    }
    testing::TempDir dir;
    std::unique_ptr<MediaServer> server;
    std::string host;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(MediaServerTest, RoutesSeeMethodRawPathAndRangeBehindTokenAndHost) {
    auto echo = [](std::string name) {
        return answering([name](const StreamRequest& r) {
            return text(name + " " + r.method + " " + r.path + " " + r.range.value_or("-"));
        });
    };
    server->register_stream_route("/", echo("any"), kCachedVideoCaps);
    server->register_stream_route("/echo/", echo("echo"), kCachedVideoCaps);
    server->register_stream_route("/echo/special/", echo("special"), kCachedVideoCaps);
    std::string wrong = token;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    struct Case {
        std::string name;
        std::string method;
        std::string target;
        std::string extra;  // header lines
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"raw escapes, query gone", "GET", stream("/echo/a%20b%2Fc?x=1"), "", 200, "echo GET /echo/a%20b%2Fc -"},
        {"bad escape reaches the route", "GET", stream("/echo/%zz"), "", 200, "echo GET /echo/%zz -"},
        {"post reaches the route", "POST", stream("/echo/x"), "", 200, "echo POST /echo/x -"},
        {"range", "GET", stream("/echo/x"), "Range: bytes=0-1\r\n", 200, "echo GET /echo/x bytes=0-1"},
        {"range with a tab", "GET", stream("/echo/x"), "Range: bytes=\t0-1\r\n", 200, "echo GET /echo/x bytes=\t0-1"},
        {"range above ASCII dropped", "GET", stream("/echo/x"), "Range: bytes=0-1\xe9\r\n", 200, "echo GET /echo/x -"},
        {"longest prefix", "GET", stream("/echo/special/x"), "", 200, "special GET /echo/special/x -"},
        {"empty path", "GET", stream(""), "", 200, "any GET / -"},
        {"empty path with query", "GET", stream("?v=2"), "", 200, "any GET / -"},
        {"other path", "GET", stream("/posters/x"), "", 200, "any GET /posters/x -"},
        {"not the stream scope", "GET", "/" + token + "/streams/x", "", 404, "找不到该资源。"},
        {"wrong token", "GET", "/" + wrong + "/stream/echo/a", "", 403, "拒绝访问。"},
        {"no token", "GET", "/stream/echo/a", "", 403, "拒绝访问。"},
        {"whole asset", "GET", asset("clip.mp4"), "", 200, "0123456789"},
        {"asset range", "GET", asset("clip.mp4"), "Range: bytes=2-4\r\n", 206, "234"},
        {"asset suffix", "GET", asset("clip.mp4"), "Range: bytes=-2\r\n", 206, "89"},
        {"asset past end", "GET", asset("clip.mp4"), "Range: bytes=10-\r\n", 416, ""},
        {"asset write", "POST", asset("clip.mp4"), "", 405, "仅支持读取。"},
        {"file outside the scope", "GET", asset("secret.txt"), "", 403, "该文件不在允许范围内。"},
        {"asset bad escape", "GET", "/" + token + "/asset/%zz", "", 400, "地址无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = fetch(c.method, c.target, c.extra);
        EXPECT_EQ(reply.status, c.status) << reply.raw;
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "tulv://localhost");
        EXPECT_EQ(reply.header("Content-Length"), std::to_string(c.body.size()));
    }
    auto wrong_host = parse_reply(testing::browser_exchange(port, request_text("GET", stream("/echo/a"), "localhost")));
    EXPECT_EQ(wrong_host.status, 403);
    EXPECT_EQ(fetch("GET", asset("clip.mp4"), "Range: bytes=2-4\r\n").header("Content-Range"), "bytes 2-4/10");

    // HEAD answers carry the length of the body they leave out; on one
    // kept-alive connection the GET after them is framed right.
    auto both = testing::browser_exchange(
        port, request_text("HEAD", stream("/echo/h"), host, "", "keep-alive") +
                  request_text("HEAD", asset("clip.mp4"), host, "", "keep-alive") +
                  request_text("GET", asset("clip.mp4"), host, "Range: bytes=0-0\r\n"));
    auto first_end = both.find("\r\n\r\n") + 4;
    auto second_end = both.find("\r\n\r\n", first_end) + 4;
    auto head_route = parse_reply(both.substr(0, first_end));
    auto head_asset = parse_reply(both.substr(first_end, second_end - first_end));
    auto get = parse_reply(both.substr(second_end));
    EXPECT_EQ(head_route.status, 200);
    EXPECT_EQ(head_route.header("Content-Length"), std::to_string(std::string("echo HEAD /echo/h -").size()));
    EXPECT_EQ(head_asset.status, 200);
    EXPECT_EQ(head_asset.header("Content-Length"), "10");
    EXPECT_EQ(get.status, 206);
    EXPECT_EQ(get.body, "0");
}

TEST_F(MediaServerTest, StreamPathWithoutRouteIsNotFound) {
    auto reply = fetch("GET", stream("/film/x"));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "找不到该资源。");
}

TEST_F(MediaServerTest, NoAnswerPassesItsCaps) {
    struct FileCase {
        std::uint64_t size;
        std::string range;  // header line
        int status;
        std::uint64_t length;
        std::string content_range;
        std::uint64_t first;  // the file offset of the body's first byte
    };
    const FileCase files[] = {
        // Files go out whole, however large, the rest of a range as well.
        {40 * kMiB + 1, "", 200, 40 * kMiB + 1, "", 0},
        {20 * kMiB, "Range: bytes=100-\r\n", 206, 20 * kMiB - 100, "bytes 100-20971519/20971520", 100},
        {20 * kMiB, "Range: bytes=100-199\r\n", 206, 100, "bytes 100-199/20971520", 100},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.size);
        auto path = dir / ("big-" + std::to_string(c.size));
        {
            std::ofstream create(path);
        }
        fs::resize_file(path, c.size);  // sparse: no disk, quick to read
        // A mark at every MiB, so a piece sent twice or out of order shows.
        {
            std::fstream marks(path, std::ios::in | std::ios::out | std::ios::binary);
            for (std::uint64_t at = kMiB; at < c.size; at += kMiB)
                marks.seekp(static_cast<std::streamoff>(at)).put(static_cast<char>(at / kMiB));
        }
        server->allow_asset_file(path.string());
        auto reply = fetch("GET", asset(path.filename().string()), c.range);
        EXPECT_EQ(reply.status, c.status);
        ASSERT_EQ(reply.body.size(), c.length);
        EXPECT_EQ(reply.header("Content-Range"), c.content_range);
        for (std::uint64_t at = kMiB; at < c.first + c.length; at += kMiB)
            EXPECT_EQ(reply.body[at - c.first], static_cast<char>(at / kMiB)) << at;
    }

    // A route that answers more than its caps allow: "/sized/<status>/<bytes>".
    server->register_stream_route("/sized/", answering([](const StreamRequest& r) {
                                      auto status = std::stoi(r.path.substr(7, 3));
                                      auto bytes = std::stoull(r.path.substr(11));
                                      return protocol_response(static_cast<std::uint16_t>(status), {},
                                                               std::string(bytes, 'x'));
                                  }),
                                  kSealedMediaCaps);
    struct RouteCase {
        int status;
        std::uint64_t bytes;
        int want;
    };
    const RouteCase routes[] = {
        {206, 4 * kMiB, 206},
        {206, 4 * kMiB + 1, 500},
        {200, 32 * kMiB, 200},
        {200, 32 * kMiB + 1, 500},
    };
    for (const auto& c : routes) {
        SCOPED_TRACE(std::to_string(c.status) + " " + std::to_string(c.bytes));
        auto reply = fetch("HEAD", stream("/sized/" + std::to_string(c.status) + "/" + std::to_string(c.bytes)));
        EXPECT_EQ(reply.status, c.want);
        if (c.want == 500) {
            auto body = fetch("GET", stream("/sized/" + std::to_string(c.status) + "/" + std::to_string(c.bytes))).body;
            EXPECT_EQ(body, "媒体回答超过上限。");
        } else {
            EXPECT_EQ(reply.header("Content-Length"), std::to_string(c.bytes));
        }
    }
    // Only routes that take whole ranges may send a tail.
    server->register_stream_route("/tailed/", answering([](const StreamRequest&) {
                                      auto answer = protocol_response(200, {}, "x");
                                      answer.tail = std::make_shared<const BodyTail>(BodyTail{
                                          1, 1, [](std::uint64_t, std::size_t) -> Result<std::string> { return "y"; }});
                                      return answer;
                                  }),
                                  kSealedMediaCaps);
    EXPECT_EQ(fetch("GET", stream("/tailed/")).body, "媒体回答超过上限。");
}

TEST_F(MediaServerTest, EveryRequestGetsExactlyOneAnswer) {
    std::mutex mutex;
    std::vector<std::thread> late;
    std::vector<StreamResponder> kept;
    server->register_stream_route("/drop/", [](StreamRequest, StreamResponder) {}, kCachedVideoCaps);
    server->register_stream_route(
        "/throw/", [](StreamRequest, StreamResponder) { throw std::runtime_error("broken route"); },
        kCachedVideoCaps);
    server->register_stream_route(
        "/twice/",
        [](StreamRequest, StreamResponder done) {
            done(text("first"));
            done(text("second"));
        },
        kCachedVideoCaps);
    server->register_stream_route(
        "/later/",
        [&](StreamRequest, StreamResponder done) {
            std::lock_guard lock(mutex);
            // Answers from another thread once the route has let go of the
            // lock, that is once the route's body is over.
            late.emplace_back([done, &mutex] {
                { std::lock_guard after_the_route(mutex); }
                done(text("later"));
            });
        },
        kCachedVideoCaps);
    StreamCaps quick = kCachedVideoCaps;
    quick.time_limit = 200ms;
    server->register_stream_route(
        "/keep/",
        [&](StreamRequest, StreamResponder done) {
            std::lock_guard lock(mutex);
            kept.push_back(done);
        },
        quick);
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"/drop/x", 500, "媒体请求未得到回答。"},
        {"/throw/x", 500, "读取资源失败。"},
        {"/twice/x", 200, "first"},
        {"/later/x", 200, "later"},
        {"/keep/x", 504, "媒体请求超时。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto reply = fetch("GET", stream(c.path));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
    // An answer after the time limit goes nowhere and harms nothing.
    std::lock_guard lock(mutex);
    for (auto& done : kept) done(text("too late"));
    for (auto& t : late) t.join();
    EXPECT_EQ(fetch("GET", stream("/twice/y")).body, "first");
}

TEST_F(MediaServerTest, ClientLeavingMidAnswerFreesItsConnection) {
    server->register_stream_route("/big/", answering([](const StreamRequest&) {
                                      return protocol_response(200, {}, std::string(32 * kMiB, 'x'));
                                  }),
                                  kCachedVideoCaps);
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket client(io);
        client.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
        boost::asio::write(client, boost::asio::buffer(request_text("GET", stream("/big/x"), host)));
        char some[65536];
        boost::asio::read(client, boost::asio::buffer(some));  // the answer is under way
        EXPECT_EQ(server->open_connections(), 1u);
    }  // gone with most of the 32 MiB unread
    EXPECT_TRUE(eventually([&] { return server->open_connections() == 0; }));
    EXPECT_EQ(fetch("GET", asset("clip.mp4")).status, 200);
}

TEST_F(MediaServerTest, StopEndsARequestStillWaitingForItsRoute) {
    std::promise<StreamResponder> held;
    auto called = held.get_future();
    server->register_stream_route(
        "/hold/", [&](StreamRequest, StreamResponder done) { held.set_value(std::move(done)); }, kCachedVideoCaps);
    testing::BrowserSocket client(port);
    ASSERT_TRUE(client.send(request_text("GET", stream("/hold/x"), host)));
    ASSERT_EQ(called.wait_for(5s), std::future_status::ready);
    server->stop();
    EXPECT_EQ(client.read_to_end(2s), "");  // closed, no answer
    called.get()(text("after stop"));         // dropped
    server->stop();
    EXPECT_FALSE(testing::BrowserSocket(port).connected());
    EXPECT_EQ(server->open_connections(), 0u);
}

// A restart execs a new program: it must not inherit the listener or a
// connection, or the old port would stay taken.
TEST_F(MediaServerTest, SocketsAreCloseOnExec) {
    testing::BrowserSocket client(port);
    ASSERT_TRUE(client.send("GET /"));  // accepted, request unfinished
    ASSERT_TRUE(eventually([&] { return server->open_connections() == 1; }));
    int ours = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{};
        socklen_t size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port)
            continue;
        ++ours;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    EXPECT_EQ(ours, 2);  // the listener and the accepted connection
}

// Idle strangers cannot crowd the player out: at the cap the oldest
// connection that showed no token makes room, one that showed it stays.
TEST(MediaServerCrowd, StrangersMakeRoomForThePlayer) {
    // No first-request deadline within the test: every close it sees is
    // the cap's.
    std::promise<void> first_answered;
    std::atomic<int> calls = 0;
    auto started = MediaServer::start(std::chrono::hours(1));
    ASSERT_TRUE(started.has_value()) << started.error();
    auto& server = **started;
    const std::string host = server.origin().substr(std::string("http://").size());
    const auto port = static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
    server.register_stream_route("/clip/", [&](StreamRequest, StreamResponder done) {
        if (calls++ == 0) first_answered.set_value();
        done(text("clip"));
    }, kCachedVideoCaps);
    const auto target = "/" + server.token() + "/stream/clip/a";

    // The player's connection showed the token before the strangers came.
    testing::BrowserSocket player(port);
    ASSERT_TRUE(player.send(request_text("GET", target, host, "", "keep-alive")));
    ASSERT_EQ(first_answered.get_future().wait_for(10s), std::future_status::ready);

    constexpr std::size_t kPushedOut = 40;
    testing::IdleConnections strangers(port, kMediaMaxConnections - 1 + kPushedOut);
    ASSERT_EQ(strangers.opened(), kMediaMaxConnections - 1 + kPushedOut);
    EXPECT_EQ(strangers.wait_closed(30s, kPushedOut), kPushedOut) << "the oldest strangers stayed open";
    EXPECT_LE(server.open_connections(), kMediaMaxConnections);

    // A new connection of the player's gets room: the next-oldest stranger
    // makes it. Her first connection still answers.
    EXPECT_EQ(parse_reply(testing::browser_exchange(port, request_text("GET", target, host))).body, "clip");
    EXPECT_EQ(strangers.wait_closed(30s, kPushedOut + 1), kPushedOut + 1) << "no stranger made room for the new connection";
    EXPECT_FALSE(strangers.closed(kPushedOut + 1));
    ASSERT_TRUE(player.send(request_text("GET", target, host)));
    const auto both = player.read_to_end();
    ASSERT_TRUE(both.has_value()) << "the player's connection was not answered";
    EXPECT_EQ(parse_reply(both->substr(both->rfind("HTTP/1.1 "))).body, "clip") << *both;
}

// A stranger's connection ends at its first refusal, or when its first head
// is late.
TEST_F(MediaServerTest, StrangersAreClosedAtOnceOrAtTheirDeadline) {
    testing::BrowserSocket wrong_token(port);
    ASSERT_TRUE(wrong_token.send(request_text("GET", "/" + std::string(32, 'a') + "/stream/x", host, "", "keep-alive")));
    const auto refused = wrong_token.read_to_end();
    ASSERT_TRUE(refused.has_value()) << "a refused connection stayed open";
    EXPECT_EQ(parse_reply(*refused).status, 403);

    testing::BrowserSocket bad_head(port);
    ASSERT_TRUE(bad_head.send("GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const auto bad = bad_head.read_to_end();
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(parse_reply(*bad).status, 400);

    testing::IdleConnections idle(port, 2);
    testing::BrowserSocket half_line(port);
    ASSERT_TRUE(half_line.send("GET /" + token));
    EXPECT_EQ(idle.wait_closed(kMediaFirstRequestLimit * 5), 2u);
    EXPECT_EQ(half_line.read_to_end(kMediaFirstRequestLimit * 5), "");
}

// The process's last descriptors stay with the program: a connection that
// would take one is closed at once.
TEST_F(MediaServerTest, NearTheDescriptorLimitNewConnectionsAreRefused) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // The lowest free descriptor: a new socket takes it, the accepted end the next.
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit tight = before;
    tight.rlim_cur = static_cast<rlim_t>(lowest) + os::kReservedDescriptors + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    testing::BrowserSocket client(port);
    const bool sent = client.connected() && client.send(request_text("GET", asset("clip.mp4"), host));
    const auto answer = client.read_to_end();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_TRUE(sent);
    EXPECT_EQ(answer, "") << "served on one of the last descriptors";
    EXPECT_EQ(fetch("GET", asset("clip.mp4")).status, 200);
}

TEST(MediaContentType, SignatureThenExtension) {
    EXPECT_EQ(media_content_type("/a/index.m3u8", "#EXTM3U"), "application/vnd.apple.mpegurl");
    EXPECT_EQ(media_content_type("/a/part-1.m4s", std::string("\0\0\0\x18styp", 8)), "video/iso.segment");
    EXPECT_EQ(media_content_type("/a/x.bin", std::string("\0\0\0\x20" "ftypisom", 12)), "video/mp4");
    EXPECT_EQ(media_content_type("/a/x.jpg", "\xff\xd8\xff\xe0"), "image/jpeg");
}

}  // namespace
}  // namespace tulv::shell
