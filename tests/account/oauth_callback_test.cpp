#include "account/oauth_callback.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "account/oauth_result_page.h"
#include "base/runtime.h"
#include "support/loopback_browser.h"
#include "support/test_helpers.h"

namespace tulv::account::oauth_callback {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::BrowserSocket;
using testing::browser_exchange;
using testing::get_request;

// A clock the test moves. Every sleep it hands out is recorded with the time
// it was armed at, so a test can see that the wait has reached a step before
// moving time past it.
class ManualClock final : public WaitClock {
public:
    struct Sleep {
        Clock::time_point armed_at;
        Clock::time_point until;
    };

    Clock::time_point start() const { return kStart; }
    Clock::time_point now() override { return m_state->now(); }
    Task<void> sleep_until(Clock::time_point until) override { return sleep(m_state, until); }
    void advance(Clock::duration by) { m_state->ns += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count(); }

    // Whether a sleep until `until`, armed at `armed_at`, has begun.
    bool armed(Clock::time_point armed_at, Clock::time_point until) const {
        std::lock_guard lock(m_state->mutex);
        for (const auto& s : m_state->sleeps)
            if (s.armed_at == armed_at && s.until == until) return true;
        return false;
    }
    bool wait_armed(Clock::time_point armed_at, Clock::time_point until) const {
        for (int i = 0; i < 5'000; ++i) {
            if (armed(armed_at, until)) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

private:
    static constexpr Clock::time_point kStart{std::chrono::hours(1000)};
    struct State {
        std::atomic<std::int64_t> ns{std::chrono::duration_cast<std::chrono::nanoseconds>(kStart.time_since_epoch()).count()};
        mutable std::mutex mutex;
        std::vector<Sleep> sleeps;
        Clock::time_point now() const { return Clock::time_point(std::chrono::nanoseconds(ns.load())); }
    };

    // Polls the test's time in real milliseconds; a cancelled poll ends the sleep.
    static Task<void> sleep(std::shared_ptr<State> state, Clock::time_point until) {
        {
            std::lock_guard lock(state->mutex);
            state->sleeps.push_back({state->now(), until});
        }
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (state->now() < until) {
            timer.expires_after(1ms);
            auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
        }
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// What a callback with another state is answered with.
constexpr std::string_view kRefusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 7\r\n\r\nrefused";

std::string describe(const Result<OAuthCallback>& outcome) {
    if (!outcome) return "error: " + outcome.error();
    auto field = [](const char* name, const std::optional<std::string>& v) {
        return std::string(name) + "=" + (v ? *v : "-");
    };
    return field("code", outcome->code) + " " + field("token", outcome->token) + " " + field("error", outcome->error);
}

// One wait on a real loopback listener, run on its own runtime.
struct WaitRun {
    explicit WaitRun(std::string state = "good-state") {
        auto done = std::make_shared<std::promise<CallbackWait>>();
        result = done->get_future();
        auto run = [](LoopbackListener& l, std::string s, WakeAll& c, WaitClock& k,
                      std::shared_ptr<std::promise<CallbackWait>> out) -> Task<void> {
            auto wait = co_await await_oauth_callback(l, std::move(s), std::string(kRefusal), c, k);
            out->set_value(std::move(wait));
        };
        spawn(runtime.executor(), run(*listener, std::move(state), cancel, clock, done), "wait");
    }
    ~WaitRun() { runtime.stop(); }

    // The end of the wait; none when it did not end within 10 s.
    std::optional<CallbackWait> end() {
        if (result.wait_for(10s) != std::future_status::ready) return std::nullopt;
        return result.get();
    }
    // Waits until the wait is waiting for connections (its deadline sleep
    // is armed at the start).
    bool waiting() { return clock.wait_armed(clock.start(), clock.start() + kWaitLimit); }
    // Writes the answer on the held connection and lets the browser read it.
    void answer(CallbackWait& wait, std::string bytes) {
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        auto write = [](std::unique_ptr<CallbackConnection> c, std::string b,
                        std::shared_ptr<std::promise<void>> out) -> Task<void> {
            co_await write_answer(std::move(c), std::move(b));
            out->set_value();
        };
        spawn(runtime.executor(), write(std::move(wait.connection), std::move(bytes), done), "answer");
        ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    }

    // Two workers, as the program runs: the wait's races must hold on
    // several threads.
    Runtime runtime{2, 1};
    ManualClock clock;
    WakeAll cancel;
    std::unique_ptr<LoopbackListener> listener = bind_loopback(runtime.executor()).value();
    std::uint16_t port = listener->port().value();
    std::future<CallbackWait> result;
};

std::string callback(std::string_view query) { return get_request("/oauth/callback?" + std::string(query)); }

// ---- Random values ----

TEST(Pkce, ValuesAreFreshUrlSafeAndTheChallengeIsS256) {
    // RFC 7636, appendix B.
    EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const auto a = new_pkce();
    const auto b = new_pkce();
    EXPECT_NE(a, b);
    for (const auto& value : {a, b, code_challenge(a)}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(value.size(), 43u);
        EXPECT_EQ(value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
    }
}

TEST(FormPairs, KeepsOrderAndEncodesAsAForm) {
    EXPECT_EQ(form_pairs({{"scope", "openid email profile"},
                          {"redirect_uri", "http://127.0.0.1:5/oauth/callback"},
                          {"x", "a+b&c=d/é"}}),
              "scope=openid+email+profile&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Foauth%2Fcallback"
              "&x=a%2Bb%26c%3Dd%2F%C3%A9");
}

// ---- The request head ----

TEST(CallbackRequest, OnlyAGetOfTheCallbackPathIsTheCallback) {
    struct Case {
        std::string head;
        std::string want;  // "404" or the decoded values
    };
    const Case cases[] = {
        {callback("code=c1&state=s"), "code=c1 token=- error=- state=s"},
        {callback("state=s&token=a%2Bb+c"), "code=- token=a+b c error=- state=s"},
        {callback("state=one&state=two&code=x&code=y"), "code=y token=- error=- state=two"},
        {callback("error=access_denied&state=s&other=1"), "code=- token=- error=access_denied state=s"},
        {callback("error=%FF&state=s"), "code=- token=- error=\xEF\xBF\xBD state=s"},
        {callback("state=s"), "code=- token=- error=- state=s"},
        {get_request("/oauth/callback"), "code=- token=- error=- state=-"},
        // An empty query before a fragment once sent the URL library past
        // the end of the text.
        {get_request("/oauth/callback?#state=s"), "code=- token=- error=- state=-"},
        {"GET /oauth/callback?state=s\n\n", "code=- token=- error=- state=s"},
        {"GET\t/oauth/callback?state=s   HTTP/1.0\r\n\r\n", "code=- token=- error=- state=s"},
        {"POST /oauth/callback?state=s HTTP/1.1\r\n\r\n", "404"},
        {"get /oauth/callback?state=s HTTP/1.1\r\n\r\n", "404"},
        {get_request("/oauth/callback/?state=s"), "404"},
        {get_request("/oauth/%63allback?state=s"), "404"},
        {get_request("/favicon.ico"), "404"},
        {get_request("//evil.example/oauth/callback?state=s"), "404"},
        {get_request("http://127.0.0.1/oauth/callback?state=s"), "404"},
        {"GET\r\n\r\n", "404"},
        {"GET /oauth/callback?state=\xFF HTTP/1.1\r\n\r\n", "404"},
        {"GET /oauth/callback?state=s HTTP/1.1", "404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const auto request = read_callback_request(c.head);
        if (!request) {
            EXPECT_EQ("404", c.want);
            continue;
        }
        auto field = [](const char* name, const std::optional<std::string>& v) {
            return std::string(name) + "=" + (v ? *v : "-");
        };
        EXPECT_EQ(field("code", request->callback.code) + " " + field("token", request->callback.token) + " " +
                      field("error", request->callback.error) + " " + field("state", request->state),
                  c.want);
    }
}

// ---- The answer page ----

TEST(ResultPage, EscapesItsTextsAndCountsBytes) {
    EXPECT_EQ(oauth_result_page::html_escape(R"(<b a="1">Tom & 'Jerry'</b>)"),
              "&lt;b a=&quot;1&quot;&gt;Tom &amp; 'Jerry'&lt;/b&gt;");
    EXPECT_EQ(oauth_result_page::html_escape("&lt;"), "&amp;lt;");

    const auto page = oauth_result_page::result_page(
        true, {"zh-CN\"><script>", "<i>登录成功</i>", std::string("回到 Tulv & 关闭")});
    EXPECT_NE(page.find(R"(<html lang="zh-CN&quot;&gt;&lt;script&gt;" data-result="success">)"), std::string::npos);
    EXPECT_NE(page.find("<title>&lt;i&gt;登录成功&lt;/i&gt; · Tulv</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>&lt;i&gt;登录成功&lt;/i&gt;</h1>"), std::string::npos);
    EXPECT_NE(page.find("<p>回到 Tulv &amp; 关闭</p>"), std::string::npos);
    EXPECT_NE(page.find("src=\"data:image/svg+xml;base64,PHN2Zy"), std::string::npos);
    EXPECT_NE(page.find("url(\"data:font/ttf;base64,AAEAAA"), std::string::npos);
    EXPECT_EQ(page.find("{{"), std::string::npos);

    // Missing texts leave the heading and paragraph empty; the page still goes.
    const auto bare = oauth_result_page::result_page(false, {});
    EXPECT_NE(bare.find(R"(<html lang="" data-result="failure">)"), std::string::npos);
    EXPECT_NE(bare.find("<h1></h1>"), std::string::npos);
    EXPECT_NE(bare.find("<p></p>"), std::string::npos);

    const auto answer = oauth_result_page::result_answer("登录成功");
    EXPECT_EQ(answer,
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 12\r\n"
              "Connection: close\r\nCache-Control: no-store\r\n\r\n登录成功");
}

// ---- The wait on a real listener ----

TEST(CallbackWait, StrayRequestsGetThe404AndTheCallbackThatFollowsIsAccepted) {
    WaitRun run;
    ASSERT_TRUE(run.waiting());
    const std::string strays[] = {
        get_request("/favicon.ico"),
        "POST /oauth/callback?state=good-state HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        get_request("/oauth/callback/?state=good-state"),
        "get /oauth/callback?state=good-state HTTP/1.1\r\n\r\n",
    };
    for (const auto& stray : strays) {
        SCOPED_TRACE(stray);
        const auto answer = browser_exchange(run.port, stray);
        EXPECT_EQ(answer, kNotFoundAnswer);
        EXPECT_EQ(answer.size(), 64u);
    }

    BrowserSocket browser(run.port);
    ASSERT_TRUE(browser.send(callback("code=4%2F0Ab&state=good-state")));
    auto end = run.end();
    ASSERT_TRUE(end);
    EXPECT_EQ(describe(end->outcome), "code=4/0Ab token=- error=-");
    ASSERT_TRUE(end->connection);
    run.answer(*end, "the page");
    EXPECT_EQ(browser.read_to_end(), "the page");
}

// Any local process can reach the port: a callback without this sign-in's
// state is turned away with the failure page, and only the right one ends
// the wait.
TEST(CallbackWait, OnlyTheRightStateEndsTheWaitAndOthersGetTheFailurePage) {
    struct Case {
        std::string query;
        std::string want;  // "refused", or the accepted outcome
    };
    const Case cases[] = {
        {"token=t&state=good-state", "code=- token=t error=-"},
        {"state=bad&state=good-state&token=t", "code=- token=t error=-"},
        {"state=good-state", "code=- token=- error=-"},
        {"state=good-state&state=bad&token=t", "refused"},
        {"token=t", "refused"},
        {"state=GOOD-STATE&token=t", "refused"},
        {"state=good-state%00&token=t", "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        WaitRun run;
        ASSERT_TRUE(run.waiting());
        BrowserSocket first(run.port);
        ASSERT_TRUE(first.send(callback(c.query)));
        if (c.want == "refused") {
            EXPECT_EQ(first.read_to_end(), kRefusal);
            // The wait goes on: the right callback still signs in.
            BrowserSocket browser(run.port);
            ASSERT_TRUE(browser.send(callback("code=right&state=good-state")));
            auto end = run.end();
            ASSERT_TRUE(end);
            EXPECT_EQ(describe(end->outcome), "code=right token=- error=-");
            EXPECT_TRUE(end->connection);
            continue;
        }
        auto end = run.end();
        ASSERT_TRUE(end);
        EXPECT_EQ(describe(end->outcome), c.want);
        EXPECT_TRUE(end->connection);
    }
}

TEST(CallbackWait, HeadsAreReadWhole) {
    WaitRun run;
    ASSERT_TRUE(run.waiting());

    // A head one byte over the limit is dropped without an answer.
    const std::string start = "GET /favicon.ico HTTP/1.1\r\nX-Pad: ";
    const std::string over = start + std::string(kHeadLimit + 1 - start.size() - 4, 'a') + "\r\n\r\n";
    ASSERT_EQ(over.size(), kHeadLimit + 1);
    EXPECT_EQ(browser_exchange(run.port, over), "");

    // The callback in pieces, its head exactly at the limit.
    const std::string line = "GET /oauth/callback?state=good-state&code=c HTTP/1.1\r\nX-Pad: ";
    const std::string head = line + std::string(kHeadLimit - line.size() - 4, 'b') + "\r\n\r\n";
    ASSERT_EQ(head.size(), kHeadLimit);
    // Each piece is read before the next is sent.
    BrowserSocket browser(run.port);
    ASSERT_TRUE(browser.send(head.substr(0, 14)));
    ASSERT_TRUE(browser.wait_read_by_server());
    ASSERT_TRUE(browser.send(head.substr(14, 30)));
    ASSERT_TRUE(browser.wait_read_by_server());
    ASSERT_TRUE(browser.send(head.substr(44)));
    auto end = run.end();
    ASSERT_TRUE(end);
    EXPECT_EQ(describe(end->outcome), "code=c token=- error=-");
}

TEST(CallbackWait, ASlowClientGetsOneLimitForItsWholeHead) {
    WaitRun run;
    ASSERT_TRUE(run.waiting());
    const auto t0 = run.clock.start();

    // Silent: closed after 10 s.
    BrowserSocket silent(run.port);
    ASSERT_TRUE(run.clock.wait_armed(t0, t0 + kConnectionLimit));
    run.clock.advance(kConnectionLimit);
    EXPECT_EQ(silent.read_to_end(), "");

    // Trickling: a byte now and then does not renew the limit.
    BrowserSocket trickle(run.port);
    const auto t1 = t0 + kConnectionLimit;
    ASSERT_TRUE(run.clock.wait_armed(t1, t1 + kConnectionLimit));
    ASSERT_TRUE(trickle.send("G"));
    ASSERT_TRUE(trickle.wait_read_by_server());
    run.clock.advance(9s);
    ASSERT_TRUE(trickle.send("ET /oauth"));
    ASSERT_TRUE(trickle.wait_read_by_server());  // read before the limit passes
    run.clock.advance(1s);
    EXPECT_EQ(trickle.read_to_end(), "");

    // The wait went on with its deadline unchanged.
    BrowserSocket browser(run.port);
    ASSERT_TRUE(browser.send(callback("state=good-state&code=c")));
    auto end = run.end();
    ASSERT_TRUE(end);
    EXPECT_EQ(describe(end->outcome), "code=c token=- error=-");
}

TEST(CallbackWait, EndsAtTheDeadlineEvenWithAClientConnected) {
    {
        WaitRun run;
        ASSERT_TRUE(run.waiting());
        run.clock.advance(kWaitLimit);
        auto end = run.end();
        ASSERT_TRUE(end);
        EXPECT_EQ(describe(end->outcome), "error: 登录等待超时，请重试。");
        EXPECT_FALSE(end->connection);
    }
    {
        // A client that connects 5 s before the deadline gets 5 s, not 10.
        WaitRun run;
        ASSERT_TRUE(run.waiting());
        const auto late = run.clock.start() + kWaitLimit - 5s;
        run.clock.advance(kWaitLimit - 5s);
        BrowserSocket slow(run.port);
        ASSERT_TRUE(run.clock.wait_armed(late, run.clock.start() + kWaitLimit));
        run.clock.advance(5s);
        auto end = run.end();
        ASSERT_TRUE(end);
        EXPECT_EQ(describe(end->outcome), "error: 登录等待超时，请重试。");
        EXPECT_FALSE(end->connection);
        EXPECT_EQ(slow.read_to_end(), "");
    }
}

TEST(CallbackWait, CancelEndsTheWaitWhetherIdleOrReadingAHead) {
    {
        WaitRun run;
        ASSERT_TRUE(run.waiting());
        run.cancel.notify_all();
        auto end = run.end();
        ASSERT_TRUE(end);
        EXPECT_EQ(describe(end->outcome), "error: cancelled");
        EXPECT_FALSE(end->connection);
    }
    {
        WaitRun run;
        ASSERT_TRUE(run.waiting());
        BrowserSocket slow(run.port);
        ASSERT_TRUE(run.clock.wait_armed(run.clock.start(), run.clock.start() + kConnectionLimit));
        run.cancel.notify_all();
        auto end = run.end();
        ASSERT_TRUE(end);
        EXPECT_EQ(describe(end->outcome), "error: cancelled");
        EXPECT_EQ(slow.read_to_end(), "");
    }
}

// ---- Close-on-exec ----

struct PortSocket {
    bool listening = false;
    bool close_on_exec = false;
};

// This process's sockets whose own address is 127.0.0.1:<port>: the
// listener and the connections it accepted.
std::vector<PortSocket> sockets_on(std::uint16_t port) {
    std::vector<PortSocket> found;
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) continue;
        if (address.sin_family != AF_INET || ntohs(address.sin_port) != port) continue;
        int listening = 0;
        socklen_t flag_size = sizeof listening;
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_size);
        found.push_back({listening != 0, (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0});
    }
    return found;
}

TEST(CloseOnExec, TheListenerAndItsConnectionsAreNotInheritedByARestart) {
    WaitRun run;
    ASSERT_TRUE(run.waiting());
    BrowserSocket browser(run.port);
    ASSERT_TRUE(browser.connected());
    // The wait holds the accepted connection while it reads the head; it is
    // marked right after the accept, which the scan may just precede.
    const auto settled = [](const std::vector<PortSocket>& sockets) {
        return sockets.size() == 2 && sockets[0].close_on_exec && sockets[1].close_on_exec;
    };
    std::vector<PortSocket> found;
    const auto until = Clock::now() + 10s;
    while (!settled(found = sockets_on(run.port)) && Clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(found.size(), 2u);
    for (const auto& socket : found) {
        SCOPED_TRACE(socket.listening ? "listener" : "accepted connection");
        EXPECT_TRUE(socket.close_on_exec);
    }
    EXPECT_NE(found[0].listening, found[1].listening);
}

}  // namespace
}  // namespace tulv::account::oauth_callback
