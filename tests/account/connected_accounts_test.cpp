// Linking outside accounts as the windows drive it, over real sockets to the
// development service's connections, with the link's clock in the test's
// hand: the waits of a completion and the age of a pending link pass at
// once and are counted.
#include "account/connected_accounts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/context.h"
#include "app/contexts.h"
#include "app/deep_link.h"
#include "log/logger.h"
#include "shell/config.h"
#include "support/dev_service_connections.h"
#include "support/loopback_browser.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;
using account::connected_accounts::Linking;
using Clock = std::chrono::steady_clock;

// A clock that only moves when a wait asks it to or the test steps it.
class StepClock final : public WaitClock {
public:
    Clock::time_point now() override { return Clock::time_point(Clock::duration(m_now.load())); }
    Task<void> sleep_until(Clock::time_point at) override {
        ++m_waits;
        auto target = at.time_since_epoch().count();
        auto seen = m_now.load();
        while (seen < target && !m_now.compare_exchange_weak(seen, target)) {
        }
        co_return;
    }
    void step(Clock::duration by) { m_now += by.count(); }
    int waits() const { return m_waits.load(); }

private:
    std::atomic<Clock::rep> m_now{Clock::now().time_since_epoch().count()};
    std::atomic<int> m_waits{0};
};

struct LinkRun : SignedInProcess {
    void SetUp() override {
        service = DevService::start({}).value();
        connections = std::make_unique<DevConnections>(add_connection_endpoints(*service));
        route_to_dev_service(root.path(), *service);
        // The link record is made with the test's clock.
        program = std::make_unique<InProcessApp>(root.path(), nullptr, [this](InProcessApp& p, AppGiven& given) {
            give_media_client(p, given);
            given.parts.link_clock = clock;
        });
        app = program->app.get();
        const auto signed_in = sign_in_with_real_clients(*program, root.path(), *service);
        ASSERT_TRUE(signed_in) << signed_in.error();
    }

    Linking& linking() { return app->linking(); }
    account::Context& ctx() { return *app->contexts().account; }

    // The calls the service saw under /api/connections, "METHOD path body".
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : service->requests())
            if (r.path.starts_with("/api/connections")) out.push_back(r.method + " " + r.path + " " + r.body);
        return out;
    }
    void forget_calls() {
        service->clear_requests();
        std::lock_guard lock(program->shell.record_mutex);
        program->shell.emitted.clear();
        program->shell.calls.clear();
    }
    // The payloads the windows received as `event`, as sent.
    std::vector<std::string> sent(std::string_view event) const {
        std::lock_guard lock(program->shell.record_mutex);
        std::vector<std::string> out;
        for (const auto& e : program->shell.emitted)
            if (e.event == event) out.push_back(e.payload);
        return out;
    }
    std::vector<std::string> opened() const {
        std::lock_guard lock(program->shell.record_mutex);
        std::vector<std::string> out;
        for (const auto& line : program->shell.calls)
            if (line.starts_with("open_external ")) out.push_back(line.substr(14));
        return out;
    }
    // The log records of `event` as "level data".
    std::vector<std::string> logged(std::string_view event) const {
        log::flush_log();
        std::vector<std::string> out;
        const auto path = root.path() / "work/logs/app.jsonl";
        if (!std::filesystem::exists(path)) return out;
        for (const auto& line : read_lines(path)) {
            if (line.empty()) continue;
            const auto record = json::parse(line);
            if (record.value("event", "") == event)
                out.push_back(record.value("level", "") + " " + record.value("data", json()).dump());
        }
        return out;
    }
    std::string connection(std::string toolkit, std::string status, std::string email) {
        return connections->add("", std::move(toolkit), std::move(status), std::move(email));
    }
    static DevReply list_of(json elements) { return DevReply::json(200, {{"connections", std::move(elements)}}); }

    // Shared with the application, which holds it while its tasks run.
    std::shared_ptr<StepClock> clock = std::make_shared<StepClock>();
    std::unique_ptr<DevConnections> connections;
};

constexpr std::string_view kOff = R"({"state":"off"})";
std::string accounts(std::string_view gmail, std::string_view calendar = kOff) {
    return R"({"gmail":)" + std::string(gmail) + R"(,"googlecalendar":)" + std::string(calendar) + "}";
}
constexpr std::string_view kLinking = R"({"state":"linking","confirming":false})";
constexpr std::string_view kConfirming = R"({"state":"linking","confirming":true})";

TEST_F(LinkRun, ConnectAccountChecksBeforeItOpensOneLinkPage) {
    struct Case {
        std::string name;
        std::function<void(LinkRun&)> before;
        std::string window;
        std::string toolkit;
        std::string answer;
        std::vector<std::string> calls;  // beyond the list read
        std::optional<std::string> pending;
        std::vector<std::string> events;
        std::vector<std::string> opened;
    };
    const std::string post = R"(POST /api/connections {"locale":"zh","toolkit":"gmail"})";
    auto page = [](std::string url) {
        return [url](LinkRun& run) { run.service->script("POST", "/api/connections", DevReply::json(200, {{"url", url}})); };
    };
    const Case cases[] = {
        {"the pet window", {}, "pet", "gmail", "error 这个窗口不能连账号。", {}, std::nullopt, {}, {}},
        {"the chat window", {}, "chat", "gmail", "error 这个窗口不能连账号。", {}, std::nullopt, {}, {}},
        {"a name in capitals", {}, "game", "Gmail", "error 不认识的账号。", {}, std::nullopt, {}, {}},
        {"a link of the other toolkit pending",
         [](LinkRun& run) { run.linking().set_pending("googlecalendar"); }, "game", "gmail", "ok null", {},
         "googlecalendar", {}, {}},
        {"an https page", page("https://link.example/p?x=1"), "onboarding", "gmail", "ok null", {post}, "gmail",
         {accounts(kLinking)}, {"https://link.example/p?x=1"}},
        {"a scheme in capitals", page("HTTPS://link.example/p"), "game", "gmail", "error 连接页协议错误。", {post},
         std::nullopt, {}, {}},
        {"another scheme", page("ftp://link.example/p"), "game", "gmail", "error 连接页协议错误。", {post},
         std::nullopt, {}, {}},
        {"plain http to another computer", page("http://link.example/p"), "game", "gmail",
         "error 连接页协议错误。", {post}, std::nullopt, {}, {}},
        {"no browser",
         [page](LinkRun& run) {
             page("https://link.example/p")(run);
             run.program->shell.fail_next("open_external", "no browser");
         },
         "game", "gmail", "error 无法打开系统默认浏览器。", {post}, std::nullopt,
         {accounts(kLinking), accounts(kOff)}, {"https://link.example/p"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linking().set_pending(std::nullopt);
        forget_calls();
        if (c.before) c.before(*this);
        EXPECT_EQ(program->invoke(c.window, "connect_account", {{"toolkit", c.toolkit}}), c.answer);
        auto want = c.calls;
        if (!want.empty()) want.insert(want.begin(), "GET /api/connections ");
        EXPECT_EQ(calls(), want);
        EXPECT_EQ(linking().pending_toolkit(), c.pending);
        EXPECT_EQ(sent("connected-accounts"), c.events);
        EXPECT_EQ(opened(), c.opened);
    }
    EXPECT_EQ(logged("connect_opened").size(), 2u);
}

TEST_F(LinkRun, TheDevelopmentLinkPageOnThisComputerOpens) {
    EXPECT_EQ(program->invoke("game", "connect_account", {{"toolkit", "googlecalendar"}}), "ok null");
    const auto pages = opened();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].starts_with(service->url() + "/dev/connect/")) << pages[0];
    EXPECT_EQ(logged("connect_opened"), std::vector<std::string>{R"(info {"toolkit":"googlecalendar"})"});
}

TEST_F(LinkRun, AReturnSettlesOnlyALinkTenMinutesOld) {
    struct Case {
        std::string name;
        std::chrono::seconds age;
        bool active;
        std::optional<std::string> outcome;
        bool cancelled;
    };
    const Case cases[] = {
        {"599 s", std::chrono::seconds(599), false, std::nullopt, false},
        {"600 s, linked", std::chrono::seconds(600), true, R"({"toolkit":"gmail","outcome":"connected"})", false},
        {"600 s, not linked", std::chrono::seconds(600), false, R"({"toolkit":"gmail","outcome":"failed"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget_calls();
        linking().set_pending("gmail");
        if (c.active) service->script("GET", "/api/connections",
                                      list_of({{{"id", "a"}, {"toolkit", "gmail"}, {"status", "active"}}}));
        const auto cancelled_before = logged("connect_cancelled").size();
        clock->step(c.age);
        EXPECT_EQ(program->invoke("game", "accounts_returned"), "ok null");
        if (!c.outcome) {
            EXPECT_EQ(calls(), std::vector<std::string>{});
            EXPECT_EQ(sent("connected-accounts"), std::vector<std::string>{});
            EXPECT_EQ(linking().pending_toolkit(), "gmail");
            linking().set_pending(std::nullopt);
            service->clear_requests();
            continue;
        }
        EXPECT_EQ(linking().pending_toolkit(), std::nullopt);
        EXPECT_EQ(sent("connected-accounts"),
                  std::vector<std::string>{accounts(c.active ? R"({"state":"on","email":null})" : kOff)});
        EXPECT_EQ(sent("connected-account-outcome"), std::vector<std::string>{*c.outcome});
        EXPECT_EQ(logged("connect_cancelled").size() - cancelled_before, c.cancelled ? 1u : 0u);
    }
}

TEST_F(LinkRun, SettlingOnAFailingListTurnsBothOff) {
    connection("googlecalendar", "active", "c@example");
    linking().set_pending("googlecalendar");
    clock->step(std::chrono::seconds(600));
    service->script("GET", "/api/connections", DevReply::json(200, {{"connections", "none"}}));
    EXPECT_EQ(program->invoke("onboarding", "accounts_returned"), "error 连接列表协议错误。");
    EXPECT_EQ(linking().pending_toolkit(), std::nullopt);
    EXPECT_EQ(sent("connected-accounts"), std::vector<std::string>{accounts(kOff)});
    EXPECT_EQ(sent("connected-account-outcome"),
              std::vector<std::string>{R"({"toolkit":"googlecalendar","outcome":"failed"})"});

    // With no link pending a return only refreshes the states.
    forget_calls();
    EXPECT_EQ(program->invoke("game", "accounts_returned"), "ok null");
    EXPECT_EQ(sent("connected-accounts"),
              std::vector<std::string>{accounts(kOff, R"({"state":"on","email":"c@example"})")});
    EXPECT_EQ(sent("connected-account-outcome"), std::vector<std::string>{});
}

TEST_F(LinkRun, AnUnreadableAnswerKeepsTheReasonInTheLog) {
    struct Case {
        std::string command;
        std::string method;
        json reply;
        std::string answer;
        std::string logged;
    };
    const Case cases[] = {
        {"connected_accounts", "GET", {{"connections", "none"}}, "error 连接列表协议错误。",
         "connections: connections: expected an array of JSON values"},
        {"connected_accounts", "GET", json::array(), "error 连接列表协议错误。",
         "connections: expected an object"},
        {"connect_account", "POST", {{"link", "https://link.example/p"}}, "error 连接页协议错误。",
         "connection_link_page: url: missing"},
        {"connect_account", "POST", {{"url", 5}}, "error 连接页协议错误。",
         "connection_link_page: url: expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        const ProcessLogTail tail;
        service->script(c.method, "/api/connections", DevReply::json(200, c.reply));
        const json args = c.command == "connect_account" ? json{{"toolkit", "gmail"}} : json::object();
        EXPECT_EQ(program->invoke("game", c.command, args), c.answer);
        EXPECT_EQ(linking().pending_toolkit(), std::nullopt);
        EXPECT_EQ(tail.unreadable_json(), std::vector<std::string>{c.logged});
    }
}

TEST_F(LinkRun, StatesFollowTheListAndThePendingLink) {
    connection("gmail", "expired", "old@example");
    connection("gmail", "active", "first@example");
    connection("gmail", "active", "second@example");
    connection("googlecalendar", "pending", "c@example");
    EXPECT_EQ(program->invoke("game", "connected_accounts"),
              "ok " + json::parse(accounts(R"({"state":"on","email":"first@example"})")).dump());
    // A pending link wins over the toolkit's active connection.
    linking().set_pending("gmail");
    EXPECT_EQ(program->invoke("game", "connected_accounts"), "ok " + json::parse(accounts(kLinking)).dump());
    EXPECT_EQ(sent("connected-accounts"), std::vector<std::string>{});
    // Cancelling drops the link whatever its toolkit and shows the list.
    EXPECT_EQ(program->invoke("onboarding", "cancel_account"), "ok null");
    EXPECT_EQ(linking().pending_toolkit(), std::nullopt);
    EXPECT_EQ(sent("connected-accounts"),
              std::vector<std::string>{accounts(R"({"state":"on","email":"first@example"})")});
    EXPECT_EQ(logged("connect_cancelled"), std::vector<std::string>{R"(info {"toolkit":"gmail"})"});
}

TEST_F(LinkRun, ElementsOfOtherFormsAreReadAsFarAsTheyGo) {
    struct Case {
        json list;
        std::string want;
    };
    const Case cases[] = {
        {json::array({5, json{{"toolkit", "gmail"}, {"status", "active"}, {"email", 7}}}),
         accounts(R"({"state":"on","email":null})")},
        {json::array({json{{"toolkit", "gmail"}, {"status", 1}}, json{{"toolkit", 2}, {"status", "active"}}}),
         accounts(kOff)},
        {json::array({nullptr, json{{"toolkit", "googlecalendar"}, {"status", "active"}, {"email", "c@example"}}}),
         accounts(kOff, R"({"state":"on","email":"c@example"})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list.dump());
        service->script("GET", "/api/connections", DevReply::json(200, {{"connections", c.list}}));
        EXPECT_EQ(program->invoke("game", "connected_accounts"), "ok " + json::parse(c.want).dump());
    }
}

TEST_F(LinkRun, DisconnectRemovesEveryConnectionOfTheToolkit) {
    const auto old = connection("gmail", "expired", "old@example");
    const auto used = connection("gmail", "active", "mo@example");
    connection("googlecalendar", "active", "c@example");
    EXPECT_EQ(program->invoke("game", "disconnect_account", {{"toolkit", "gmail"}}), "ok null");
    EXPECT_EQ(calls(), (std::vector<std::string>{"GET /api/connections ",
                                                 "POST /api/connections/" + old + "/disconnect ",
                                                 "POST /api/connections/" + used + "/disconnect ",
                                                 "GET /api/connections "}));
    EXPECT_EQ(connections->connections("").size(), 1u);
    EXPECT_EQ(sent("connected-accounts"),
              std::vector<std::string>{accounts(kOff, R"({"state":"on","email":"c@example"})")});
    EXPECT_EQ(logged("connect_removed"), std::vector<std::string>{R"(info {"toolkit":"gmail"})"});

    // An id that is not the service's form never reaches a path.
    forget_calls();
    const std::string upper = "0190A1B2C3D47E5F8A9B0C1D2E3F4A5B";
    service->script("GET", "/api/connections", list_of({{{"id", upper}, {"toolkit", "googlecalendar"}}}));
    EXPECT_EQ(program->invoke("game", "disconnect_account", {{"toolkit", "googlecalendar"}}),
              "error 连接列表协议错误。");
    EXPECT_EQ(calls(), std::vector<std::string>{"GET /api/connections "});
    EXPECT_EQ(logged("connect_removed").size(), 1u);
}

TEST_F(LinkRun, ACompletionWaitsForTheNewConnection) {
    struct Case {
        std::string name;
        std::function<void(LinkRun&)> script;
        int waits;
        std::string outcome;
        std::string returned;
    };
    auto empty_lists = [](int n) {
        return [n](LinkRun& run) {
            for (int i = 0; i < n; ++i) run.service->script("GET", "/api/connections", list_of(json::array()));
        };
    };
    const Case cases[] = {
        // The first list and two waits see nothing; the third sees the link.
        {"shows at the third wait", empty_lists(3), 3, "connected", R"(info {"error":null,"toolkit":"gmail"})"},
        {"never shows", [](LinkRun& run) { run.connections->never_mark(); }, 12, "failed",
         R"(info {"error":null,"toolkit":"gmail"})"},
        {"the request fails",
         [](LinkRun& run) {
             run.service->script("POST", "/api/connections/complete", DevReply::error(400, "invalid_session"));
         },
         0, "failed", ""},
        {"another toolkit's link ends the waiting",
         [](LinkRun& run) {
             run.connections->never_mark();
             run.service->script("GET", "/api/connections", list_of(json::array()));
             run.service->script("GET", "/api/connections",
                                 list_of({{{"id", "n"}, {"toolkit", "googlecalendar"}, {"status", "active"}}}));
         },
         1, "failed", R"(info {"error":null,"toolkit":"gmail"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget_calls();
        // The player opened the page and the browser went through it.
        ASSERT_EQ(program->invoke("game", "connect_account", {{"toolkit", "gmail"}}), "ok null");
        const auto page = opened().at(0);
        forget_calls();
        const auto link = page.substr(page.rfind('/') + 1);
        c.script(*this);
        const auto path = page.substr(service->url().size());
        ASSERT_TRUE(browser_exchange(service->port(), get_request(path)).starts_with("HTTP/1.1 303")) << path;
        const int before = clock->waits();
        const auto returned_before = logged("connect_returned").size();
        ASSERT_TRUE(program->run(account::connected_accounts::complete_connection(
            ctx(), service->url() + "/dev/sessions/" + link)));
        EXPECT_EQ(clock->waits() - before, c.waits);
        EXPECT_FALSE(linking().confirming());
        EXPECT_EQ(linking().pending_toolkit(), std::nullopt);
        EXPECT_EQ(sent("connected-accounts").at(0), accounts(kConfirming));
        EXPECT_EQ(sent("connected-account-outcome"),
                  std::vector<std::string>{R"({"toolkit":"gmail","outcome":")" + c.outcome + R"("})"});
        const auto returned = logged("connect_returned");
        ASSERT_EQ(returned.size(), returned_before + 1);
        if (c.returned.empty()) EXPECT_TRUE(returned.back().starts_with(R"(error {"error":")")) << returned.back();
        else EXPECT_EQ(returned.back(), c.returned);
        for (const auto& element : connections->connections(""))
            (void)program->invoke("game", "disconnect_account", {{"toolkit", element.value("toolkit", "")}});
    }
}

TEST_F(LinkRun, AConnectLinkCompletesOnlyAPendingLink) {
    const auto link = [](std::string session) {
        return shell::config::deep_link_scheme() + "://connect?session_uri=" + session;
    };
    ASSERT_TRUE(program->shell.create_window(named_window("game")));
    ASSERT_TRUE(program->shell.create_window(named_window("onboarding")));
    program->shell.post_to_main([&] { app::on_deep_link(*app, {link("s1")}); });
    ASSERT_TRUE(program->pump_until_ended({"connect_completion"}));
    EXPECT_EQ(logged("deep_link_ignored"), std::vector<std::string>{R"(info {"reason":"no_pending_link"})"});
    EXPECT_EQ(calls(), std::vector<std::string>{});

    linking().set_pending("gmail");
    forget_calls();
    program->shell.post_to_main([&] { app::on_deep_link(*app, {link("a%20b")}); });
    ASSERT_TRUE(program->pump([&] { return !sent("connected-account-outcome").empty(); }));
    const auto seen = calls();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[1], R"(POST /api/connections/complete {"sessionUri":"a b"})");
    std::vector<std::string> raised;
    for (const auto& line : program->shell.calls)
        if (line.starts_with("unminimize ") || line.starts_with("show ") || line.starts_with("focus "))
            raised.push_back(line);
    EXPECT_EQ(raised, (std::vector<std::string>{"unminimize onboarding", "show onboarding", "focus onboarding"}));
}

}  // namespace
}  // namespace tulv::testing
