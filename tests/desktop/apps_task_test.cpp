#include "desktop/apps_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/contexts.h"
#include "desktop/context.h"
#include "app/app.h"
#include "account/device.h"
#include "log/logger.h"
#include "net/service_context.h"
#include "net/service_call.h"
#include "settings/locale_store.h"
#include "support/dev_service_apps.h"
#include "support/fake_service_host.h"
#include "support/signed_in_app.h"

namespace tulv::desktop {
namespace {

using nlohmann::json;
using std::chrono::seconds;
using testing::DevReply;

constexpr std::uint64_t kNow = 1'765'584'000;
constexpr std::uint64_t kHour = 3'600;
constexpr std::uint64_t kDay = 86'400;

std::vector<App> two_apps() {
    App editor = new_observation("Photo Editor", kStartMenu);
    editor.sources.push_back(kInstalled);
    editor.publisher = "Acme Imaging";
    editor.runs = 5;
    editor.lastUsed = 1'709'287'200;
    App game = new_observation("Portal 2", kSteam);
    game.playMinutes = 90;
    return {editor, game};
}

const json kUploadBody = json::parse(R"({"apps": [
    {"lastUsed": 1709287200, "name": "Photo Editor", "publisher": "Acme Imaging", "runs": 5,
     "sources": ["start_menu", "installed"]},
    {"name": "Portal 2", "playMinutes": 90, "sources": ["steam"]}
], "locale": "zh"})");

// Signed in to a development service with the accounts' and the apps'
// endpoints; the task's clock is the test's.
struct AppsTask : testing::SignedInProcess {
    void SetUp() override {
        service = testing::DevService::start({}).value();
        testing::add_account_endpoints(*service);
        dev = std::make_unique<testing::DevApps>(testing::add_apps_endpoints(*service));
        testing::route_to_dev_service(root.path(), *service);
        program = std::make_unique<testing::InProcessApp>(root.path());
        app = program->app.get();
        const auto signed_in = sign_in();
        ASSERT_TRUE(signed_in) << signed_in.error();
        device = account::device::device_id(root.path()).value();
    }

    // A real account of the service, so that `GET /api/account` answers: the
    // provider exchange through the gateway, then its session for every call.
    Result<> sign_in() {
        auto client = TRY(net::make_client(program->runtime.executor(), net::service_client_config()));
        program->install_router([] { return true; });
        auto wired = std::make_shared<net::ServiceContext>(*testing::dev_session_service(
            root.path(), app->core().routes, app->core().logger, program->runtime.executor(), std::move(client),
            service->url()));
        wired->host = std::make_shared<TokenHost>(*this, service->url());
        app->core().service.set(wired);
        auto granted = program->run(net::service_call::service_call(wired, net::Method::post, "/api/session",
                                                                    std::nullopt, std::nullopt));
        if (!granted || !*granted) return fail("the provider exchange failed");
        {
            std::lock_guard lock(token_mutex);
            token = (**granted)["token"].get<std::string>();
        }
        app->core().session.set_signed_in(true);
        TRY(settings::locale_store::store_locale(app->core().catalogue.state, "zh"));
        return {};
    }

    // The scan and the clock as the test sets them.
    struct TestInputs final : AppsTaskInputs {
        explicit TestInputs(AppsTask& test) : test(test) {}
        std::vector<App> read_apps() override {
            if (test.scan_throws) throw std::runtime_error("unreadable");
            return two_apps();
        }
        std::uint64_t now_seconds() override { return test.clock.load(); }

        AppsTask& test;
    };

    // One pass and its settling, as the task makes them.
    seconds pass() {
        auto outcome = program->run(apps_pass(*app->contexts().desktop, inputs));
        if (!outcome) {
            ADD_FAILURE() << "the pass did not end";
            return seconds(-1);
        }
        return settle_pass(*app->contexts().desktop, state, *outcome);
    }

    void set_switch(bool enabled, std::optional<std::uint64_t> scanned_at) {
        auto settings = app->core().settings.lock_ignoring_poison();
        settings->apps_enabled = enabled;
        settings->apps_scanned_at = scanned_at;
    }
    std::optional<std::uint64_t> scanned_at() { return app->core().settings.lock_ignoring_poison()->apps_scanned_at; }

    // The data of each `event` the application logged, in order.
    std::vector<json> logged(std::string_view event) const {
        log::flush_log();
        std::vector<json> found;
        for (const auto& line : testing::read_lines(root / "work/logs/app.jsonl")) {
            auto entry = json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("event", "") == event) found.push_back(entry.value("data", json()));
        }
        return found;
    }

    std::size_t uploads() const {
        std::size_t n = 0;
        for (const auto& r : dev->received()) n += r.removal ? 0 : 1;
        return n;
    }

    // The sign-in with the token the provider exchange granted, read at each call.
    class TokenHost final : public testing::FakeServiceHost {
    public:
        TokenHost(AppsTask& test, std::string url) : m_test(test), m_url(std::move(url)) {}
        Result<std::optional<net::SavedSignIn>> load_sign_in() override {
            std::lock_guard lock(m_test.token_mutex);
            return net::SavedSignIn{m_url, m_test.token};
        }

    private:
        AppsTask& m_test;
        std::string m_url;
    };

    std::unique_ptr<testing::DevApps> dev;
    std::mutex token_mutex;
    std::string token = "dev-firebase:apps.player@example.com";
    std::string device;
    std::atomic<std::uint64_t> clock{kNow};
    std::atomic<bool> scan_throws{false};
    TestInputs inputs{*this};
    AppsTaskState state;
};

TEST_F(AppsTask, FirstSignedInPassScansAndUploadsUnderThisDevice) {
    EXPECT_EQ(pass(), seconds(21'600));
    ASSERT_EQ(dev->received().size(), 1u);
    EXPECT_EQ(dev->received()[0].device, device);
    EXPECT_EQ(dev->received()[0].body, kUploadBody);
    EXPECT_EQ(service->count("GET", "/api/config"), 1u);
    EXPECT_EQ(scanned_at(), kNow);
    const auto uploaded = logged("apps_uploaded");
    ASSERT_EQ(uploaded.size(), 1u);
    EXPECT_EQ(uploaded[0]["count"], 2);
    EXPECT_TRUE(uploaded[0]["readMs"].is_number_unsigned());
    EXPECT_GE(uploaded[0]["totalMs"].get<std::int64_t>(), uploaded[0]["readMs"].get<std::int64_t>());
}

TEST_F(AppsTask, UploadsOnlyWhenTheListIsDue) {
    struct Case {
        std::string_view label;
        std::uint64_t age;
        std::optional<DevReply> config;  // none: the service has no such route
        seconds wait;
        std::size_t uploads;
    };
    // 6 days 23 hours old: due in an hour under the default of 7 days.
    const std::uint64_t almost_week = 7 * kDay - kHour;
    const Case cases[] = {
        {"2 days old, every 3 days", 2 * kDay, DevReply::json(200, {{"appsScanDays", 3}}), seconds(21'600), 0},
        {"23 hours old, every day", 23 * kHour, DevReply::json(200, {{"appsScanDays", 1}}), seconds(3'600), 0},
        {"exactly due", 3 * kDay, DevReply::json(200, {{"appsScanDays", 3}}), seconds(21'600), 1},
        {"no appsScanDays", almost_week, DevReply::json(200, json::object()), seconds(3'600), 0},
        {"zero", almost_week, DevReply::json(200, {{"appsScanDays", 0}}), seconds(3'600), 0},
        {"negative", almost_week, DevReply::json(200, {{"appsScanDays", -3}}), seconds(3'600), 0},
        {"fractional", almost_week, DevReply::json(200, {{"appsScanDays", 1.5}}), seconds(3'600), 0},
        {"a string", almost_week, DevReply::json(200, {{"appsScanDays", "1"}}), seconds(3'600), 0},
        {"refused request", almost_week, DevReply::error(404, "not_found"), seconds(3'600), 0},
        {"no such route", almost_week, std::nullopt, seconds(3'600), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        set_switch(true, kNow - c.age);
        if (c.config) service->script("GET", "/api/config", *c.config);
        const std::size_t before = uploads();
        EXPECT_EQ(pass(), c.wait);
        EXPECT_EQ(uploads() - before, c.uploads);
        EXPECT_EQ(scanned_at(), c.uploads ? kNow : kNow - c.age);
    }
    EXPECT_TRUE(logged("apps_failed").empty());
}

TEST_F(AppsTask, FailuresWaitTheirDelayAndAreLoggedOnceUntilAPassSucceeds) {
    struct Step {
        std::string_view label;
        std::size_t failures;  // the next uploads refused with `code`
        std::string code;
        bool scan_throws;
        seconds wait;
        std::size_t failed_lines;  // `apps_failed` lines so far
    };
    const Step steps[] = {
        {"unknown device", 1, "device_not_found", false, seconds(30), 1},
        {"unknown device again: not logged again", 1, "device_not_found", false, seconds(30), 1},
        {"another failure is logged", 1, "invalid_request", false, seconds(1'800), 2},
        {"the scan breaks", 0, "", true, seconds(1'800), 3},
        {"a success forgets the last failure", 0, "", false, seconds(21'600), 3},
        {"the same failure after a success is logged again", 1, "invalid_request", false, seconds(1'800), 4},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        set_switch(true, std::nullopt);
        if (step.failures) dev->fail_next(step.failures, 400, step.code);
        scan_throws = step.scan_throws;
        EXPECT_EQ(pass(), step.wait);
        EXPECT_EQ(logged("apps_failed").size(), step.failed_lines);
    }
    const auto failed = logged("apps_failed");
    ASSERT_EQ(failed.size(), 4u);
    EXPECT_EQ(failed[0], json({{"error", "device_not_found"}}));
    EXPECT_EQ(failed[2], json({{"error", std::string(kScanFailed)}}));
    // Only the pass that succeeded left a time behind.
    EXPECT_EQ(uploads(), 5u);
}

TEST_F(AppsTask, SwitchOffAsksForOneRemovalAndClearsTheTime) {
    set_switch(false, kNow - kDay);
    EXPECT_EQ(pass(), seconds(21'600));
    EXPECT_EQ(pass(), seconds(21'600));
    ASSERT_EQ(dev->received().size(), 1u);
    EXPECT_TRUE(dev->received()[0].removal);
    EXPECT_EQ(dev->received()[0].device, device);
    EXPECT_EQ(scanned_at(), std::nullopt);
    EXPECT_EQ(logged("apps_removed"), std::vector<json>{json::object()});
    EXPECT_EQ(service->count("GET", "/api/config"), 0u);
}

TEST_F(AppsTask, SignedOutPassesEvery10SecondsWithoutARequest) {
    app->core().session.set_signed_in(false);
    service->clear_requests();
    EXPECT_EQ(pass(), seconds(10));
    EXPECT_TRUE(service->requests().empty());
    EXPECT_EQ(scanned_at(), std::nullopt);
}

// The whole flow through the player's switch: uploads at start, a save that
// turns it off ends the task's 6-hour wait with the removal, a save that
// turns it on again uploads at once, and the game window reads the profile.
TEST_F(AppsTask, SettingsSavesWakeTheTask) {
    program->app->spawn(apps_scan_task(*app->contexts().desktop, inputs), "apps-scan");
    const auto waiting_after = [&](std::size_t requests) {
        return program->pump([&] {
            return dev->received().size() == requests && app->apps().wake.waits_begun() >= requests;
        });
    };
    ASSERT_TRUE(waiting_after(1));
    EXPECT_EQ(program->invoke("game", "apps_profile"), R"(ok {"appCount":2,"topApps":["Photo Editor","Portal 2"]})");

    const auto save_switch = [&](bool on) {
        auto settings = json::parse(program->invoke("game", "get_player_settings").substr(3));
        settings["appsEnabled"] = on;
        return program->invoke("game", "save_player_settings", {{"settings", settings}});
    };
    ASSERT_TRUE(save_switch(false).starts_with("ok "));
    ASSERT_TRUE(waiting_after(2));
    EXPECT_TRUE(dev->received()[1].removal);
    EXPECT_EQ(dev->list(device), std::nullopt);
    EXPECT_EQ(program->invoke("game", "apps_profile"), "ok null");

    ASSERT_TRUE(save_switch(true).starts_with("ok "));
    ASSERT_TRUE(waiting_after(3));
    EXPECT_EQ(dev->received()[2].body, kUploadBody);
    EXPECT_EQ(dev->list(device), kUploadBody);
}

TEST_F(AppsTask, ProfileAnswersOnlyTheOnboardingAndGameWindows) {
    struct Case {
        std::string_view label;
        std::string window;
        std::optional<DevReply> account;
        std::string want;
    };
    const Case cases[] = {
        {"pet window", "pet", std::nullopt, "error 这个窗口不能调用。"},
        {"chat window", "chat", std::nullopt, "error 这个窗口不能调用。"},
        {"no list yet", "onboarding", std::nullopt, "ok null"},
        {"not an object", "game", DevReply::json(200, json::array()), "ok null"},
        {"any profile value", "game", DevReply::json(200, {{"appsProfile", "gamer"}}), R"(ok "gamer")"},
        {"service failure", "game", DevReply::error(409, "profile_unavailable"), "error profile_unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.account) service->script("GET", "/api/account", *c.account);
        EXPECT_EQ(program->invoke(c.window, "apps_profile"), c.want);
    }
}

}  // namespace
}  // namespace tulv::desktop
