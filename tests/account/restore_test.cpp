#include "account/restore.h"

#include <gtest/gtest.h>

#include "account/login_window.h"
#include "account/session_check.h"
#include "account_env.h"
#include "base/runtime.h"
#include "components/components.h"

namespace tulv::account::restore {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::AccountEnv;
using testing::account_json;
using testing::connect_failure;
using testing::json_reply;

// The restore with a clock that never waits: every timed sleep ends at once
// (its limit recorded), a sleep without a limit waits for the player.
struct RestoreRun : AccountEnv {
    Sleep sleep() {
        return [this](std::shared_ptr<WakeAll::Ticket> ticket,
                      std::optional<std::chrono::milliseconds> limit) -> Task<WaitEnd> {
            {
                std::lock_guard lock(sleeps_mutex);
                sleeps.push_back(limit ? limit->count() : -1);
            }
            if (limit) co_return WaitEnd::timed_out;
            auto end = co_await ticket->wait(std::nullopt);
            co_return end;
        };
    }
    void start() { task = fx.app->spawn(restore_session(ctx(), sleep()), "restore"); }
    bool finish() {
        return pump([this] { return task.is_finished(); });
    }
    std::vector<long> slept() {
        std::lock_guard lock(sleeps_mutex);
        return sleeps;
    }
    // What the login page's cancel button does.
    void cancel() {
        auto& session = fx.app->core().session;
        session.restore_cancelled.store(true);
        session.restore_attempts.fetch_add(1);
        session.restore_wake.notify_all();
    }

    TaskHandle task;
    std::mutex sleeps_mutex;
    std::vector<long> sleeps;
};

TEST(Restore, WithoutASavedSignInOpensTheLoginWindow) {
    RestoreRun run;
    run.start();
    ASSERT_TRUE(run.finish());
    EXPECT_TRUE(run.has_window("login"));
    EXPECT_FALSE(run.fx.shell.windows.at("login").visible);
    ASSERT_EQ(run.logs_of("session_restore").size(), 1u);
    EXPECT_EQ(run.logs_of("session_restore")[0]["outcome"], "missing");
    EXPECT_EQ(run.client->count(), 0u);
    EXPECT_FALSE(run.fx.app->core().session.restore_state());
}

TEST(Restore, RefusesASavedSignInBeforeAnyRequest) {
    struct Case {
        std::string name;
        std::function<void(RestoreRun&)> set_up;
        std::string outcome;
    };
    const Case cases[] = {
        {"malformed file",
         [](RestoreRun& r) { testing::write_file(r.fx.root / "config/account.local.json", "{\"endpoint\":"); },
         "invalid_file"},
        {"expired now", [](RestoreRun& r) { r.save_sign_in(unix_seconds_now()); }, "expired"},
        {"moved endpoint", [](RestoreRun& r) { r.save_sign_in(unix_seconds_now() + 60, "https://b.example"); },
         "endpoint_changed"},
        {"moved and expired", [](RestoreRun& r) { r.save_sign_in(1, "https://b.example"); }, "expired"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreRun run;
        c.set_up(run);
        run.start();
        ASSERT_TRUE(run.finish());
        ASSERT_EQ(run.logs_of("session_restore").size(), 1u);
        EXPECT_EQ(run.logs_of("session_restore")[0]["outcome"], c.outcome);
        EXPECT_FALSE(run.has_saved_file());
        EXPECT_FALSE(run.store.entry("session-token"));
        EXPECT_TRUE(run.has_window("login"));
        EXPECT_EQ(run.client->count(), 0u);
    }
}

// Verification outcomes without a cached account: the restore verifies
// first and only a failure that needs the player opens the login window.
TEST(Restore, SortsEveryVerificationOutcome) {
    struct Case {
        std::string name;
        net::Outcome<testing::FakeReply> reply;
        std::string event;
        bool signed_in;
        bool saved_kept;
        bool login_window;
        std::optional<RestoreState> parked;  // the state while waiting for the player
    };
    const Case cases[] = {
        {"200", json_reply(200, account_json()), "session_restore_verified", true, true, false, std::nullopt},
        {"401 signature", json_reply(401, json{{"error", "signature_invalid"}}), "session_restore_update_required",
         false, true, true, RestoreState::update_required},
        {"401 other", json_reply(401, json{{"error", "session_invalid"}}), "session_restore_rejected", false, false,
         true, std::nullopt},
        {"403 revoked", json_reply(403, json{{"error", "account_revoked"}}), "session_restore_rejected", false,
         false, true, std::nullopt},
        {"200 other account", json_reply(200, account_json("0190a1b2c3d47e5f8a9b0c1d2e3f4a5c")),
         "session_restore_rejected", false, false, true, std::nullopt},
        {"200 unreadable", json_reply(200, json{{"id", 1}}), "session_restore_incompatible", false, true, true,
         RestoreState::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreRun run;
        run.save_sign_in();
        run.queue(c.reply);
        run.start();
        ASSERT_TRUE(run.pump([&] { return run.logged(c.event); }));
        if (c.parked) {
            ASSERT_TRUE(run.pump([&] { return run.fx.app->core().session.restore_state() == c.parked; }));
            EXPECT_FALSE(run.task.is_finished());
            run.cancel();
        }
        ASSERT_TRUE(run.finish());
        EXPECT_EQ(run.fx.app->core().session.is_signed_in(), c.signed_in);
        EXPECT_EQ(run.has_saved_file(), c.saved_kept);
        EXPECT_EQ(run.store.entry("session-token").has_value(), c.saved_kept);
        EXPECT_EQ(run.has_window("login"), c.login_window);
        EXPECT_EQ(run.restarts.times.load(), 0);
        EXPECT_FALSE(run.fx.app->core().session.restore_state());
        const auto sent = run.client->requests().at(0);
        EXPECT_EQ(sent.url, "https://a.example/api/account");
        EXPECT_EQ(*net::find_header(sent.headers, "authorization"), "Bearer tok-1");
    }
}

TEST(Restore, AnUnreachableServiceIsRetriedOnItsScheduleWithTheLoginWindowShowingOffline) {
    RestoreRun run;
    run.save_sign_in();
    for (int i = 0; i < 6; ++i) run.queue(std::unexpected(connect_failure("https://a.example/api/account")));
    run.queue(json_reply(200, account_json()));
    run.start();
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.slept(), (std::vector<long>{1'500, 5'000, 10'000, 20'000, 30'000, 30'000}));
    EXPECT_EQ(run.logs_of("session_restore_retry_quiet").size(), 1u);
    const auto unavailable = run.logs_of("session_restore_unavailable");
    ASSERT_EQ(unavailable.size(), 5u);
    EXPECT_EQ(unavailable[0]["retrySeconds"], 5);
    EXPECT_EQ(unavailable[0]["attempt"], 2);
    EXPECT_EQ(unavailable[0]["tokenPreserved"], true);
    EXPECT_EQ(unavailable[4]["retrySeconds"], 30);
    EXPECT_EQ(run.logs_of("session_restore_verified").at(0)["attempt"], 7);
    EXPECT_TRUE(run.fx.app->core().session.is_signed_in());
    // The window opened at the second failure, then left once signed in.
    EXPECT_FALSE(run.has_window("login"));
    const auto payloads = run.restore_payloads();
    ASSERT_FALSE(payloads.empty());
    EXPECT_EQ(payloads.back(), "null");
    EXPECT_NE(std::find(payloads.begin(), payloads.end(), "\"offline\""), payloads.end());
    EXPECT_TRUE(run.has_saved_file());
}

TEST(Restore, AMatchingCachedAccountStartsAtOnceAndVerifiesBehind) {
    RestoreRun run;
    run.save_sign_in();
    testing::write_file(run.fx.root / "work/cache/account.json",
                        account::write_account(*read_account_value(account_json(std::string(testing::kAccountId), "c1"))));
    for (int i = 0; i < 4; ++i) run.queue(std::unexpected(connect_failure("https://a.example/api/account")));
    run.queue(json_reply(200, account_json(std::string(testing::kAccountId), "c1")));
    run.start();
    ASSERT_TRUE(run.finish());
    // The companion starts from the cache before the service answers (its
    // state change may be logged first).
    const auto events = run.events();
    const auto cached = std::ranges::find(events, "session_restore_cached");
    ASSERT_NE(cached, events.end());
    EXPECT_LT(cached, std::ranges::find(events, "session_restore_verified"));
    EXPECT_EQ(run.slept(), (std::vector<long>{10'000, 10'000, 20'000, 30'000}));
    EXPECT_TRUE(run.logs_of("session_restore_unavailable").empty());
    EXPECT_EQ(run.logs_of("session_restore_verified").at(0)["optimistic"], true);
    EXPECT_TRUE(run.fx.app->core().session.is_signed_in());
    EXPECT_FALSE(run.has_window("login"));
    EXPECT_TRUE(run.restore_payloads().empty());
    EXPECT_EQ(verified_profile(run.fx.app->core().account)->current_character_id, "c1");
}

TEST(Restore, ARejectionAfterAnOptimisticStartRestartsOnlyOnceTheSignInIsGone) {
    for (const bool store_fails : {false, true}) {
        SCOPED_TRACE(store_fails ? "store refuses the removal" : "store removes");
        RestoreRun run;
        run.save_sign_in();
        testing::write_file(run.fx.root / "work/cache/account.json",
                            account::write_account(*read_account_value(account_json(std::string(testing::kAccountId), "c1"))));
        if (store_fails) run.store.fail_removes_with("locked");
        run.queue(json_reply(403, json{{"error", "account_revoked"}}));
        run.start();
        ASSERT_TRUE(run.finish());
        EXPECT_TRUE(run.logged("session_restore_rejected"));
        EXPECT_EQ(run.restarts.times.load(), store_fails ? 0 : 1);
        EXPECT_EQ(run.has_saved_file(), store_fails);
        // Kept signed out, with the login window, instead of a restart loop.
        EXPECT_EQ(run.fx.app->core().session.is_signed_in(), !store_fails);
        EXPECT_EQ(run.has_window("login"), store_fails);
        EXPECT_EQ(run.fx.app->core().session.lost_rejection().has_value(), store_fails);
    }
}

TEST(Restore, RetryWakesTheWaitAndCancelEndsTheRun) {
    RestoreRun run;
    run.save_sign_in();
    run.queue(json_reply(401, json{{"error", "signature_invalid"}}));
    run.queue(json_reply(401, json{{"error", "signature_invalid"}}));
    run.start();
    ASSERT_TRUE(run.pump([&] { return run.logs_of("session_restore_update_required").size() == 1; }));
    ASSERT_TRUE(run.pump([&] { return run.has_window("login"); }));
    const commands::Call call = run.call("login", "retry_restore");
    ASSERT_TRUE(run.pump([&] { return run.slept().size() == 1; }));
    ASSERT_TRUE(login_window::retry_restore(call));
    ASSERT_TRUE(run.pump([&] { return run.logs_of("session_restore_update_required").size() == 2; }));
    EXPECT_EQ(run.logs_of("session_restore_update_required")[1]["attempt"], 2);
    ASSERT_TRUE(run.pump([&] { return run.slept().size() == 2; }));
    run.cancel();
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.client->count(), 2u);
    EXPECT_TRUE(run.has_saved_file());
}

// An update that begins installing ends the restore wherever it stands:
// nobody is signed in and no window of the restore's comes up.
TEST(Restore, AnUpdateThatBeginsInstallingEndsTheRun) {
    struct Case {
        std::string name;
        net::Outcome<testing::FakeReply> reply;
        // When the update begins, from the run's start.
        std::function<void(RestoreRun&)> begin;
        std::size_t requests;
        bool login_window;
    };
    const auto installing = [](RestoreRun& r) { r.fx.app->components().update().installing = true; };
    const Case cases[] = {
        {"before the first verification", json_reply(200, account_json()),
         [&](RestoreRun& r) {
             installing(r);
             r.start();
         },
         0, false},
        {"while the service answers", json_reply(200, account_json()),
         [&](RestoreRun& r) {
             r.before_reply = [&r, installing] { installing(r); };
             r.start();
         },
         1, false},
        {"while it waits for the player", json_reply(401, json{{"error", "signature_invalid"}}),
         [&](RestoreRun& r) {
             r.start();
             // Parked: the login window shows and the wait for the player began.
             ASSERT_TRUE(r.pump([&] { return r.slept().size() == 1; }));
             installing(r);
             // As the login page's retry wakes it.
             r.fx.app->core().session.restore_attempts.fetch_add(1);
             r.fx.app->core().session.restore_wake.notify_all();
         },
         1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreRun run;
        run.save_sign_in();
        run.queue(c.reply);
        c.begin(run);
        ASSERT_TRUE(run.finish());
        EXPECT_FALSE(run.fx.app->core().session.is_signed_in());
        EXPECT_FALSE(run.fx.app->core().session.restore_state());
        EXPECT_EQ(run.client->count(), c.requests);
        EXPECT_EQ(run.has_window("login"), c.login_window);
        EXPECT_FALSE(run.logged("session_start_failed"));
        EXPECT_FALSE(std::filesystem::exists(run.fx.root / "work/cache/account.json"));
        EXPECT_TRUE(run.has_saved_file());
    }
}

TEST(SessionCheck, ARevokedSessionRestartsOrStaysSignedOutWhenTheStoreFails) {
    for (const bool store_fails : {false, true}) {
        SCOPED_TRACE(store_fails ? "store refuses the removal" : "store removes");
        testing::AccountEnv env;
        env.save_sign_in();
        env.fx.app->core().session.set_signed_in(true);
        if (store_fails) env.store.fail_removes_with("locked");
        env.queue(json_reply(403, json{{"error", "account_revoked"}}));
        auto task = env.fx.app->spawn(session_check::session_check_task(env.ctx(), 403, "account_revoked"), "check");
        ASSERT_TRUE(env.pump([&] { return task.is_finished(); }));
        EXPECT_EQ(env.restarts.times.load(), store_fails ? 0 : 1);
        EXPECT_EQ(env.logged("session_lost_restart"), !store_fails);
        if (!store_fails) {
            EXPECT_EQ(env.logs_of("session_lost_restart")[0], (json{{"status", 403}, {"code", "account_revoked"}}));
        }
        EXPECT_EQ(env.fx.app->core().session.is_signed_in(), !store_fails);
        EXPECT_EQ(env.has_window("login"), store_fails);
    }
}

TEST(SessionCheck, AnythingButARejectionKeepsTheSignIn) {
    const net::Outcome<testing::FakeReply> replies[] = {
        json_reply(200, account_json()),
        json_reply(401, json{{"error", "signature_invalid"}}),
        json_reply(500, json{{"error", "x"}}),
        std::unexpected(connect_failure("https://a.example/api/account")),
    };
    for (const auto& reply : replies) {
        testing::AccountEnv env;
        env.save_sign_in();
        env.fx.app->core().session.set_signed_in(true);
        env.queue(reply);
        // The flag as the gateway leaves it when it asks for the check.
        const auto service = std::make_shared<net::ServiceContext>();
        service->memory->session_check_pending.store(true);
        env.fx.app->core().service.set(service);
        auto task = env.fx.app->spawn(session_check::session_check_task(env.ctx(), 401, ""), "check");
        ASSERT_TRUE(env.pump([&] { return task.is_finished(); }));
        EXPECT_EQ(env.restarts.times.load(), 0);
        EXPECT_TRUE(env.has_saved_file());
        EXPECT_TRUE(env.fx.app->core().session.is_signed_in());
        EXPECT_FALSE(net::gateway::session_check_pending(*service));
    }
}

}  // namespace
}  // namespace tulv::account::restore
