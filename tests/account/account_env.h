// An application on fakes for the sign-in tests: a data root with one route
// ("https://a.example"), the fake credential store behind a saved sign-in, a
// scripted account-service client whose replies the test queues (an empty
// queue answers with a connect failure), a counted restart, and a pump that
// plays the main thread (and the login page's answer to `login-leave`).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <thread>

#include "account/dates.h"
#include "account/saved_sign_in.h"
#include "net/gateway.h"
#include "net/service_context.h"
#include "net/routes.h"
#include "account/context.h"
#include "app/app.h"
#include "app/command_table.h"
#include "app/contexts.h"
#include "commands/call.h"
#include "support/counted_restart.h"
#include "support/app_fixture.h"
#include "support/fake_credential_store.h"
#include "support/fake_http.h"
#include "support/test_helpers.h"
#include "log/logger.h"

namespace tulv::testing {

inline constexpr std::string_view kRoute = "https://a.example";
inline constexpr std::string_view kAccountId = "0190a1b2c3d47e5f8a9b0c1d2e3f4a5b";

inline nlohmann::json account_json(std::string id = std::string(kAccountId),
                                   std::optional<std::string> character = std::nullopt) {
    return nlohmann::json{{"id", id},
                          {"displayName", "Mo"},
                          {"currentCharacterId", character ? nlohmann::json(*character) : nlohmann::json(nullptr)},
                          {"questionnaire", nlohmann::json::object()},
                          {"contentLevel", 0},
                          {"contentLevelMax", 2}};
}

inline FakeReply json_reply(std::uint16_t status, const nlohmann::json& body, net::Headers headers = {}) {
    return FakeReply{status, std::move(headers), {body.dump()}, std::nullopt, {}};
}

// A task's result, written on the runtime's thread and read by the test's
// pump: the flag's release store publishes the value to the acquire load
// that sees it set.
template <class T>
struct Answer {
    std::optional<T> value;
    std::atomic<bool> ready{false};
    bool has_value() const { return ready.load(std::memory_order_acquire); }
    const T& operator*() const { return *value; }
};

template <class T>
Task<void> keep_answer(Task<T> task, std::shared_ptr<Answer<T>> out) {
    auto result = co_await std::move(task);
    out->value = std::move(result);
    out->ready.store(true, std::memory_order_release);
}

struct AccountEnv {
    // Google's endpoints for the browser sign-in's cases; the scripted
    // client answers the token exchange too.
    struct GoogleEndpoints {
        std::string authorization;
        std::string token;
    };

    // `start` stands in for the companion's start after a sign-in; none: the
    // application's own.
    explicit AccountEnv(std::optional<GoogleEndpoints> google = std::nullopt,
                        std::shared_ptr<account::CompanionStart> start = nullptr)
        : client(scripted_client()),
          fx({}, {}, {}, [this, google, start](Runtime&) { return parts(google, start); }) {
        write_file(fx.root / "config/service.json",
                   nlohmann::json{{"routes", {{{"id", "a"}, {"url", std::string(kRoute)}}}}}.dump());
        log::set_process_logger(fx.app->core().logger);
    }
    ~AccountEnv() {
        fx.runtime.stop();
    }

    std::shared_ptr<FakeHttpClient> scripted_client() {
        return std::make_shared<FakeHttpClient>([this](const net::Request& request) -> net::Outcome<FakeReply> {
            if (before_reply) before_reply();
            std::lock_guard lock(mutex);
            if (replies.empty()) return std::unexpected(connect_failure(request.url));
            auto next = std::move(replies.front());
            replies.pop_front();
            return next;
        });
    }
    // The saved sign-in is made after the application (it takes its
    // logger); the wiring only keeps its address until a sign-in runs.
    app::Parts parts(std::optional<GoogleEndpoints> google, std::shared_ptr<account::CompanionStart> start) {
        app::Parts out;
        out.companion_start = std::move(start);
        out.sign_in = {&saved, client, client, &restarts};
        if (google) out.google_sign_in = {std::move(google->authorization), std::move(google->token), client};
        return out;
    }

    void queue(net::Outcome<FakeReply> reply) {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(reply));
    }

    // A saved sign-in: the file and the token in the store.
    void save_sign_in(std::uint64_t expires_at = account::unix_seconds_now() + 3600,
                      std::string endpoint = std::string(kRoute)) {
        write_file(fx.root / "config/account.local.json",
                   account::write_credentials_file({std::move(endpoint), std::string(kAccountId), "", expires_at}));
        store.put("session-token", "tok-1");
    }

    // The account's record, as its commands and tasks receive it.
    account::Context& ctx() { return *fx.app->contexts().account; }
    // A call of a command from that window, with every subsystem's record.
    commands::Call call(std::string label = "login", std::string command = "") {
        auto services = std::make_shared<const commands::CommandServices>(app::with_contexts(*fx.app));
        return commands::Call{std::move(label), std::move(command), std::move(services)};
    }

    bool has_saved_file() const { return std::filesystem::exists(fx.root / "config/account.local.json"); }
    bool has_window(const std::string& label) const { return fx.shell.windows.contains(label); }

    // Plays the main thread until `done` holds; the login page answers
    // `login-leave` at once.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            fx.shell.drain_main();
            bool leaving = false;
            {
                std::lock_guard lock(fx.shell.record_mutex);
                for (; answered < fx.shell.emitted.size(); ++answered)
                    leaving = leaving || fx.shell.emitted[answered].event == "login-leave";
            }
            if (leaving) fx.app->core().session.login_left_wake.notify_all();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::vector<nlohmann::json> logs() const {
        std::vector<nlohmann::json> out;
        const auto path = fx.root / "work/logs/app.jsonl";
        log::flush_log();
        if (!std::filesystem::exists(path)) return out;
        for (const auto& line : read_lines(path))
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& line : logs()) out.push_back(line.value("event", ""));
        return out;
    }
    std::vector<nlohmann::json> logs_of(std::string_view event) const {
        std::vector<nlohmann::json> out;
        for (const auto& line : logs())
            if (line.value("event", "") == event) out.push_back(line.value("data", nlohmann::json()));
        return out;
    }
    bool logged(std::string_view event) const { return !logs_of(event).empty(); }

    // Plays a command's task to its answer: "ok", "error: ..." or "no answer".
    std::string answer(Task<Result<>> task) {
        auto out = std::make_shared<Answer<Result<>>>();
        fx.app->spawn(keep_answer(std::move(task), out), "command");
        if (!pump([&] { return out->has_value(); })) return "no answer";
        return show(**out);
    }

    std::vector<std::string> restore_payloads() {
        std::vector<std::string> out;
        std::lock_guard lock(fx.shell.record_mutex);
        for (const auto& e : fx.shell.emitted)
            if (e.event == "session-restore") out.push_back(e.payload);
        return out;
    }

    // Before the application, which is given it.
    std::shared_ptr<FakeHttpClient> client;
    AppFixture fx;
    FakeCredentialStore store;
    account::SavedSignIn saved{store, fx.app->core().logger};
    // Runs as each request reaches the service, before its reply is taken.
    std::function<void()> before_reply;
    std::mutex mutex;
    std::deque<net::Outcome<FakeReply>> replies;
    CountedRestart restarts;
    std::size_t answered = 0;
};

}  // namespace tulv::testing
