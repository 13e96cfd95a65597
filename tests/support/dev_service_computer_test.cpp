// The development service's calls stream over raw sockets, as a client that
// left without a word or one that came back would hold it: keep-alives while
// nothing else is sent, one live stream per device, and a call handed only
// to a stream whose peer is still there; and the chat phrase of the run
// service that hands the device a call.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_caller.h"
#include "support/dev_service_computer.h"
#include "support/dev_service_run.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;

// A socket connected to the service, or -1.
int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

// One GET of the calls stream for `device` on a socket of its own, and
// what came back on it.
class StreamClient {
public:
    StreamClient(std::uint16_t port, const std::string& device) : m_fd(connect_to(port)) {
        if (m_fd < 0) return;
        const std::string request = "GET /api/workspace/computer/calls?device=" + device +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
        m_sent = ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }
    ~StreamClient() {
        if (m_fd >= 0) ::close(m_fd);
    }
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    bool sent() const { return m_sent; }

    // Reads until what came holds `text` or the connection ended; false when
    // it did not come within the limit.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_seen.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_ended) return false;
            pollfd watched{m_fd, POLLIN, 0};
            if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const auto n = m_fd < 0 ? 0 : ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_ended = true;
                continue;
            }
            m_seen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // The client stops sending, as a program that dropped the connection
    // does; the service sees the end of its side.
    void leave() { ::shutdown(m_fd, SHUT_WR); }

    const std::string& seen() const { return m_seen; }

private:
    int m_fd = -1;
    bool m_sent = false;
    bool m_ended = false;
    std::string m_seen;
};

constexpr const char* kChunkedEnd = "\r\n0\r\n\r\n";

struct CallsStream : ::testing::Test {
    void SetUp() override {
        service = DevService::start({}).value();
        dev.emplace(add_computer_endpoints(*service, {.keep_alive_every = 100ms}));
    }
    // Posts a call through the control route, as the README's curl does.
    void post_call(const std::string& id, const std::string& device = "") {
        const int fd = connect_to(service->port());
        ASSERT_GE(fd, 0);
        const std::string body = R"({"id":")" + id + R"(","command":"run","input":{"command":"true"}})";
        const std::string request = "POST /dev/computer/call" + (device.empty() ? "" : "?device=" + device) +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        std::string answer;
        char buffer[1024];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    }

    std::unique_ptr<DevService> service;
    std::optional<DevComputer> dev;
};

TEST_F(CallsStream, AQuietStreamGetsKeepAlivesAndACallAfterThem) {
    StreamClient stream(service->port(), "d1");
    ASSERT_TRUE(stream.sent());
    ASSERT_TRUE(stream.wait_for(": keep-alive\n\n"));
    ASSERT_TRUE(dev->wait_until([&] { return dev->keep_alives() >= 3; }));
    post_call("c1");
    ASSERT_TRUE(stream.wait_for(R"(event: call)" "\n" R"(data: {"id":"c1")")) << stream.seen();
    EXPECT_EQ(dev->stream_connections(), 1u);
}

TEST_F(CallsStream, AStreamWhosePeerLeftEndsAndTheCallWaitsForTheNextOne) {
    {
        StreamClient stale(service->port(), "d1");
        ASSERT_TRUE(stale.sent());
        ASSERT_TRUE(dev->wait_until([&] { return dev->open_streams() == 1; }));
        stale.leave();
        // The service closes its side too: no connection stays half open.
        ASSERT_TRUE(dev->wait_until([&] { return dev->open_streams() == 0; })) << stale.seen();
        post_call("c1");
        // Its connection ended without the call.
        EXPECT_FALSE(stale.wait_for("c1"));
        EXPECT_FALSE(stale.seen().contains("c1")) << stale.seen();
    }
    StreamClient next(service->port(), "d1");
    ASSERT_TRUE(next.wait_for(R"(data: {"id":"c1")")) << next.seen();
}

TEST_F(CallsStream, AStreamOpenedAgainEndsTheOneBeforeAndEachDeviceKeepsItsOwn) {
    StreamClient old_d1(service->port(), "d1");
    ASSERT_TRUE(dev->wait_until([&] { return dev->open_streams() == 1; }));
    StreamClient d2(service->port(), "d2");
    StreamClient d1(service->port(), "d1");
    ASSERT_TRUE(old_d1.wait_for(kChunkedEnd)) << old_d1.seen();
    ASSERT_TRUE(dev->wait_until([&] { return dev->open_streams() == 2; }));

    // For d2 by name; then for whichever opened last, d1.
    post_call("for-d2", "d2");
    post_call("for-any");
    ASSERT_TRUE(d2.wait_for(R"(data: {"id":"for-d2")")) << d2.seen();
    ASSERT_TRUE(d1.wait_for(R"(data: {"id":"for-any")")) << d1.seen();
    EXPECT_FALSE(d1.seen().contains("for-d2"));
    EXPECT_FALSE(d2.seen().contains("for-any"));
    EXPECT_FALSE(old_d1.seen().contains("event: call"));
}

TEST(DevComputerPhrase, ALineWithThePhraseSendsTheDeviceARunCallAndOthersDoNot) {
    auto service = DevService::start({}).value();
    const auto run = add_dev_run_endpoints(*service);
    DevCaller caller(*service);
    const auto token = caller.sign_in(std::string(kDevReadyPlayer));
    StreamClient stream(service->port(), "d1");
    ASSERT_TRUE(stream.sent());
    ASSERT_TRUE(run->computer.wait_until([&] { return run->computer.open_streams() == 1; }));
    const std::string turns = "/api/characters/" + std::string(kDevReadyCharacter) + "/turns";
    const auto say = [&](const std::string& text) {
        return caller.send(net::Method::post, turns, nlohmann::json{{"input", {{"kind", "said"}, {"text", text}}}}, token);
    };

    const auto plain = say("今天好冷");
    ASSERT_EQ(plain.status, 200u) << plain.body;
    const auto asked = say("帮我" + std::string(kDevComputerPhrase) + "吧");
    ASSERT_EQ(asked.status, 200u) << asked.body;
    EXPECT_NE(asked.body.find("好，我在你的电脑上看一眼。"), std::string::npos) << asked.body;
    ASSERT_TRUE(stream.wait_for(R"("command":"run")")) << stream.seen();
    EXPECT_NE(stream.seen().find(R"("id":"chat-call-1")"), std::string::npos) << stream.seen();
    EXPECT_NE(stream.seen().find("uname -a"), std::string::npos) << stream.seen();
    // One call for one line: the plain one sent none before it.
    EXPECT_EQ(stream.seen().find("chat-call-2"), std::string::npos);
}

}  // namespace
}  // namespace tulv::testing
