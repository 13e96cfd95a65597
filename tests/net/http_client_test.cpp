// The curl-backed client against the development service over real sockets.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "base/runtime.h"
#include "support/dev_service.h"
#include "support/fake_http.h"
#include "support/poll.h"

namespace tulv::net {
namespace {

using testing::DevReply;
using testing::DevService;
using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        DevService::Options options;
        options.check_signatures = false;
        auto started = DevService::start(options);
        ASSERT_TRUE(started) << started.error();
        service = std::move(*started);
    }

    std::shared_ptr<Client> client(ClientConfig config = {}) {
        auto made = make_client(io.get_executor(), std::move(config));
        EXPECT_TRUE(made) << (made ? "" : made.error());
        return *made;
    }

    template <class T>
    T run(Task<T> task) {
        io.restart();
        auto future = asio::co_spawn(io, std::move(task), asio::use_future);
        io.run();
        return future.get();
    }

    // Sends and reads the whole body (up to 16 MiB).
    Outcome<std::pair<Response, std::string>> fetch(std::shared_ptr<Client> c, Request request) {
        auto job = [](std::shared_ptr<Client> c, Request request) -> Task<Outcome<std::pair<Response, std::string>>> {
            auto reply = co_await c->execute(std::move(request));
            if (!reply) co_return std::unexpected(reply.error());
            auto body = co_await read_body(*reply, 16u << 20, Overflow::fail);
            if (!body) co_return std::unexpected(body.error());
            co_return std::make_pair(std::move(*reply), body->value_or("<too large>"));
        };
        return run(job(std::move(c), std::move(request)));
    }

    asio::io_context io;
    std::unique_ptr<DevService> service;
};

TEST_F(HttpClientTest, GetsStatusHeadersAndBody) {
    service->route("GET", "/thing", [](const testing::DevRequest& r) {
        auto reply = DevReply::json(201, {{"query", r.query}});
        reply.headers.emplace_back("x-trace-id", "t-1");
        return reply;
    });
    auto c = client(service_client_config());
    auto got = fetch(c, build_request(c, Method::get, service->url() + "/thing?a=1"));
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->first.status(), 201);
    EXPECT_EQ(got->first.version(), "HTTP/1.1");
    ASSERT_NE(got->first.header("X-Trace-Id"), nullptr);
    EXPECT_EQ(*got->first.header("X-Trace-Id"), "t-1");
    EXPECT_EQ(got->second, R"({"query":"a=1"})");
    // The service client's default header travelled.
    const auto seen = service->requests();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_NE(seen[0].header("tulv-distribution"), nullptr);
    EXPECT_EQ(*seen[0].header("tulv-distribution"), "direct");
}

TEST_F(HttpClientTest, SendsBodiesAndOnlyTheContentTypeAsked) {
    service->route("POST", "/echo", [](const testing::DevRequest& r) { return DevReply::text(200, r.body); });
    auto c = client(transfer_client_config());
    auto with_body = build_request(c, Method::post, service->url() + "/echo");
    with_body.body = R"({"a":1})";
    set_header(with_body.headers, "Content-Type", "application/json");
    auto got = fetch(c, with_body);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->second, R"({"a":1})");

    auto empty = fetch(c, build_request(c, Method::post, service->url() + "/echo"));
    ASSERT_TRUE(empty) << empty.error().text;
    const auto seen = service->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(*seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[1].header("content-type"), nullptr);
    EXPECT_EQ(seen[1].header("expect"), nullptr);
    // The transfer client sends no default headers.
    EXPECT_EQ(seen[0].header("tulv-distribution"), nullptr);
}

TEST_F(HttpClientTest, StreamsBodyPiecesAsTheyArrive) {
    DevReply stream;
    stream.headers.emplace_back("Content-Type", "text/event-stream");
    stream.chunks = {{0ms, "data: one\n\n"}, {30ms, "data: two\n\n"}, {30ms, "data: three\n\n"}};
    service->script("GET", "/events", stream);
    auto c = client(stream_client_config());
    auto job = [](std::shared_ptr<Client> c, std::string url) -> Task<std::vector<std::string>> {
        std::vector<std::string> pieces;
        auto reply = co_await c->execute(build_request(c, Method::get, url));
        if (!reply) co_return pieces;
        for (;;) {
            auto chunk = co_await reply->next_chunk();
            if (!chunk || !*chunk) break;
            pieces.push_back(**chunk);
        }
        co_return pieces;
    };
    const auto pieces = run(job(c, service->url() + "/events"));
    std::string joined;
    for (const auto& p : pieces) joined += p;
    EXPECT_EQ(joined, "data: one\n\ndata: two\n\ndata: three\n\n");
    EXPECT_GE(pieces.size(), 2u);  // not gathered into one
}

TEST_F(HttpClientTest, LargeBodiesPassThroughPausedTransfer) {
    const std::string big(5u << 20, 'x');
    service->script("GET", "/big", DevReply::text(200, big));
    auto c = client();
    auto got = fetch(c, build_request(c, Method::get, service->url() + "/big"));
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->second.size(), big.size());
}

TEST_F(HttpClientTest, BodyCapsCutOrRefuse) {
    service->route("GET", "/ten", [](const testing::DevRequest&) { return DevReply::text(200, "0123456789"); });
    auto c = client();
    auto job = [](std::shared_ptr<Client> c, std::string url, std::size_t limit, Overflow overflow) -> Task<std::string> {
        auto reply = co_await c->execute(build_request(c, Method::get, url));
        if (!reply) co_return "failed";
        auto body = co_await read_body(*reply, limit, overflow);
        if (!body) co_return "broken";
        co_return body->value_or("too large");
    };
    EXPECT_EQ(run(job(c, service->url() + "/ten", 10, Overflow::fail)), "0123456789");
    EXPECT_EQ(run(job(c, service->url() + "/ten", 9, Overflow::fail)), "too large");
    EXPECT_EQ(run(job(c, service->url() + "/ten", 4, Overflow::cut)), "0123");
}

// A whole-body read over several socket reads: pieces taken one by one
// before it lead the body, a cap is met inside a piece, a body without a
// length and a body cut short by the peer.
TEST_F(HttpClientTest, WholeBodiesKeepTheirOrderAndCapsAcrossPieces) {
    std::string big(3u << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
    DevReply chunked;
    chunked.chunks = {{0ms, big.substr(0, 1000)}, {20ms, big.substr(1000, 300000)}, {20ms, big.substr(301000, 5)}};
    DevReply cut = DevReply::text(200, big);
    cut.cut_after = 1u << 20;
    struct Case {
        std::string_view what;
        std::string path;
        DevReply reply;
        int taken_first;  // pieces read one by one before the whole-body read
        std::size_t limit;
        Overflow overflow;
        std::string want;  // "too large", "broken" or the body
    };
    const std::size_t odd = (1u << 20) + 7;
    const Case cases[] = {
        {"whole, at its exact cap", "/big", DevReply::text(200, big), 0, big.size(), Overflow::fail, big},
        {"one byte over the cap", "/big", DevReply::text(200, big), 0, big.size() - 1, Overflow::fail, "too large"},
        {"cut inside a piece", "/big", DevReply::text(200, big), 0, odd, Overflow::cut, big.substr(0, odd)},
        {"after a piece taken alone", "/big", DevReply::text(200, big), 1, big.size(), Overflow::fail, big},
        {"cut after two pieces taken alone", "/big", DevReply::text(200, big), 2, odd, Overflow::cut, big.substr(0, odd)},
        {"no announced length", "/chunked", chunked, 0, 1u << 20, Overflow::fail, big.substr(0, 301005)},
        {"no announced length, over", "/chunked", chunked, 0, 301004, Overflow::fail, "too large"},
        {"cut short by the peer", "/cut", cut, 0, big.size(), Overflow::fail, "broken"},
    };
    auto job = [](std::shared_ptr<Client> c, std::string url, int taken_first, std::size_t limit,
                  Overflow overflow) -> Task<std::string> {
        auto reply = co_await c->execute(build_request(c, Method::get, url));
        if (!reply) co_return "failed";
        std::string head;
        for (int i = 0; i < taken_first; ++i) {
            auto piece = co_await reply->next_chunk();
            if (!piece || !*piece) co_return "no piece";
            head += **piece;
        }
        if (head.size() > limit) co_return "test asks too much first";
        auto body = co_await read_body(*reply, limit - head.size(), overflow);
        if (!body) co_return "broken";
        if (!*body) co_return "too large";
        co_return head + **body;
    };
    auto c = client();
    for (const auto& c_ : cases) {
        SCOPED_TRACE(c_.what);
        service->script("GET", c_.path, c_.reply);
        const auto got = run(job(c, service->url() + c_.path, c_.taken_first, c_.limit, c_.overflow));
        EXPECT_EQ(got.size(), c_.want.size());
        EXPECT_TRUE(got == c_.want) << got.substr(0, 40);
    }
}

// A body source runs inside curl's callback, where an exception must not
// unwind (the process would end): the one request fails with a clear text,
// and the driver carries the next request as before.
TEST_F(HttpClientTest, ABodySourceThatThrowsFailsOnlyItsRequest) {
    service->route("POST", "/echo", [](const testing::DevRequest& r) { return DevReply::text(200, r.body); });
    auto c = client(service_client_config());
    auto broken = build_request(c, Method::post, service->url() + "/echo");
    broken.streamed_body = [](char*, std::size_t) -> Result<std::size_t> { throw std::runtime_error("source broke"); };
    broken.streamed_length = 4;
    const auto failed = fetch(c, std::move(broken));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "网络请求失败：程序内部出错，请求已中止。");
    EXPECT_FALSE(failed.error().cancelled);

    auto next = build_request(c, Method::post, service->url() + "/echo");
    next.body = "next";
    const auto echoed = fetch(c, std::move(next));
    ASSERT_TRUE(echoed) << echoed.error().text;
    EXPECT_EQ(echoed->second, "next");
}

TEST_F(HttpClientTest, RedirectsFollowedOnlyWhereConfigured) {
    DevReply moved;
    moved.status = 302;
    moved.headers.emplace_back("Location", "/target");
    service->route("GET", "/moved", [moved](const testing::DevRequest&) { return moved; });
    service->route("GET", "/target", [](const testing::DevRequest&) { return DevReply::text(200, "arrived"); });
    auto following = client(service_client_config());
    auto got = fetch(following, build_request(following, Method::get, service->url() + "/moved"));
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->first.status(), 200);
    EXPECT_EQ(got->second, "arrived");

    auto stopping = client(stream_client_config());
    auto stopped = fetch(stopping, build_request(stopping, Method::get, service->url() + "/moved"));
    ASSERT_TRUE(stopped) << stopped.error().text;
    EXPECT_EQ(stopped->first.status(), 302);
}

TEST_F(HttpClientTest, FailuresAreClassedAndNameNoSecretUrlParts) {
    // A port that nobody listens on: bind one, then close it.
    std::uint16_t dead_port = 0;
    {
        asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
        dead_port = probe.local_endpoint().port();
    }
    auto c = client(service_client_config());
    const std::string dead = "http://user:secretpw@127.0.0.1:" + std::to_string(dead_port) + "/p?token=abc123#frag";
    auto refused = fetch(c, build_request(c, Method::get, dead));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(is_connect(refused.error()));
    EXPECT_FALSE(is_timeout(refused.error()));
    EXPECT_EQ(refused.error().url, dead);
    EXPECT_EQ(refused.error().text.find("secretpw"), std::string::npos) << refused.error().text;
    EXPECT_EQ(refused.error().text.find("abc123"), std::string::npos) << refused.error().text;

    // The limit must outlast the connect even on a loaded machine: a limit
    // that runs out before the connection stands is a connect failure, and
    // rightly so.
    DevReply slow = DevReply::text(200, "late");
    slow.delay = 60s;
    service->script("GET", "/slow", slow);
    auto timed = build_request(c, Method::get, service->url() + "/slow");
    timed.timeout = 3s;
    auto late = fetch(c, timed);
    ASSERT_FALSE(late);
    EXPECT_TRUE(is_timeout(late.error()));
    EXPECT_FALSE(is_connect(late.error()));

    DevReply broken = DevReply::text(200, std::string(1000, 'b'));
    broken.cut_after = 10;
    service->script("GET", "/broken", broken);
    auto cut = fetch(c, build_request(c, Method::get, service->url() + "/broken"));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, TransportError::other);
}

TEST_F(HttpClientTest, ReadLimitEndsAStalledBody) {
    DevReply stalled;
    stalled.chunks = {{0ms, "first"}, {4s, "too late"}};
    service->script("GET", "/stall", stalled);
    auto config = transfer_client_config();
    config.read_timeout = 1s;
    auto c = client(config);
    auto got = fetch(c, build_request(c, Method::get, service->url() + "/stall"));
    ASSERT_FALSE(got);
    EXPECT_TRUE(is_timeout(got.error()));
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSent) {
    auto c = client();
    for (const std::string url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "not a url"}) {
        SCOPED_TRACE(url);
        auto got = fetch(c, build_request(c, Method::get, url));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, TransportError::other);
    }
}

TEST_F(HttpClientTest, ManyRequestsRunTogetherOnOneDriver) {
    service->route("GET", "/n", [](const testing::DevRequest& r) { return DevReply::text(200, r.query); });
    DevReply slow = DevReply::text(200, "slow");
    slow.delay = 300ms;
    service->route("GET", "/slow", [slow](const testing::DevRequest&) { return slow; });
    auto c = client();
    std::vector<std::future<std::string>> results;
    auto job = [](std::shared_ptr<Client> c, std::string url) -> Task<std::string> {
        auto reply = co_await c->execute(build_request(c, Method::get, url));
        if (!reply) co_return reply.error().text;
        auto body = co_await read_body(*reply, 1000, Overflow::fail);
        co_return body && *body ? **body : "bad";
    };
    for (int i = 0; i < 8; ++i)
        results.push_back(asio::co_spawn(io, job(c, service->url() + (i % 2 ? "/slow" : "/n?" + std::to_string(i))),
                                         asio::use_future));
    io.run();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i].get(), i % 2 ? "slow" : std::to_string(i));
}

TEST_F(HttpClientTest, AbortingTheTaskEndsTheTransfer) {
    DevReply slow = DevReply::text(200, "never read");
    slow.delay = 30s;
    service->script("GET", "/hang", slow);
    Runtime runtime;
    auto c = *make_client(runtime.executor(), service_client_config());
    auto outcome = std::make_shared<std::promise<std::string>>();
    auto job = [](std::shared_ptr<Client> c, std::string url, std::shared_ptr<std::promise<std::string>> out) -> Task<void> {
        auto reply = co_await c->execute(build_request(c, Method::get, url));
        out->set_value(reply ? "reply" : (reply.error().cancelled ? "cancelled" : reply.error().text));
    };
    auto handle = spawn(runtime.executor(), job(c, service->url() + "/hang", outcome), "hang");
    // Abort once the request has reached the service.
    ASSERT_TRUE(testing::wait_until([&] { return service->count("GET", "/hang") > 0; }, 10s));
    handle.abort();
    auto future = outcome->get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), "cancelled");
}

// The service reads the request on a connection the client kept from an
// earlier answer and closes it without a word. curl would send the request
// again on a new connection by itself; the client lets it do so only for a
// request that is safe to repeat.
TEST_F(HttpClientTest, AnUnansweredRequestOnAKeptConnectionIsResentOnlyWhenSafe) {
    struct Case {
        Method method;
        bool idempotency_key;
        // Arrivals of the request at the service, and what the caller gets.
        int arrivals;
        std::string want;
    };
    const std::string refused = "网络请求失败：连接在应答前关闭，请求未重发。";
    const Case cases[] = {
        {Method::get, false, 2, "200"},
        {Method::head, false, 2, "200"},
        {Method::post, false, 1, refused},
        {Method::post, true, 1, refused},
        {Method::put, false, 1, refused},
        {Method::patch, false, 1, refused},
        {Method::delete_, false, 1, refused},
    };
    service->route("GET", "/warm", [](const testing::DevRequest&) { return DevReply::text(200, "warm"); });
    for (const auto& c : cases) {
        const std::string method(method_text(c.method));
        SCOPED_TRACE(method + (c.idempotency_key ? " with an Idempotency-Key" : ""));
        auto arrivals = std::make_shared<std::atomic<int>>(0);
        service->route(method, "/once", [arrivals](const testing::DevRequest&) {
            DevReply reply = DevReply::text(200, "");
            reply.hang_up = ++*arrivals == 1;
            return reply;
        });
        // A client of its own: its one pooled connection is the one the
        // service closes.
        auto http = client(service_client_config());
        auto warm = fetch(http, build_request(http, Method::get, service->url() + "/warm"));
        ASSERT_TRUE(warm) << warm.error().text;
        auto request = build_request(http, c.method, service->url() + "/once");
        if (c.method != Method::get && c.method != Method::head) request.body = "{}";
        if (c.idempotency_key) set_header(request.headers, "Idempotency-Key", "key-1");
        const auto got = fetch(http, std::move(request));
        EXPECT_EQ(got ? std::to_string(got->first.status()) : got.error().text, c.want);
        EXPECT_EQ(arrivals->load(), c.arrivals);
    }
}

TEST(HttpRedaction, DropsCredentialsQueryAndFragment) {
    EXPECT_EQ(redact_url("https://u:p@host:8443/a/b?x=1#f"), "https://host:8443/a/b");
    EXPECT_EQ(scrub_url("failed for https://u:p@h/a?x=1 now", "https://u:p@h/a?x=1"), "failed for https://h/a now");
}

}  // namespace
}  // namespace tulv::net
