#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/read_file.h"
#include "components/component_fixture.h"
#include "components/relaunch.h"
#include "components/switch_record.h"
#include "components/update_flow.h"
#include "components/update_staging.h"
#include "core/state.h"
#include "log/logger.h"
#include "support/dev_service_updates.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// The in-process program, running from a self-managed folder as version
// 1.0.0, beside a development service that publishes releases.
class ProgramUpdate : public ComponentFixture {
protected:
    void SetUp() override {
        ComponentFixture::SetUp();
        releases = testing::add_release_endpoints(*service);
        program->install_router([] { return true; });
    }
    // The update's steps: what a case varies (the restart conditions, the
    // away test, the exit) it sets in the fixture's members, which the steps
    // read at each call.
    class FixtureSteps final : public BlankUpdateSteps {
    public:
        explicit FixtureSteps(ProgramUpdate& fixture) : m_fixture(fixture) {}
        Task<void> sleep(std::chrono::steady_clock::duration d) override { return m_fixture.record_sleep(d); }
        void request_exit() override { m_fixture.exits.fetch_add(1); }
        std::optional<std::string> busy() override { return m_fixture.busy ? m_fixture.busy() : std::nullopt; }
        std::optional<std::string> away(std::chrono::seconds limit) override {
            return m_fixture.away ? m_fixture.away(limit) : std::nullopt;
        }

    private:
        ProgramUpdate& m_fixture;
    };
    // The update's wiring, given as the program is made.
    void give(testing::InProcessApp&, testing::AppGiven& given) override {
        given.parts.update_wiring = [this](app::App&) {
            UpdateWiring wiring;
            wiring.version = "1.0.0";
            if (self_managed()) wiring.layout = ProgramLayout{root.path() / "program", "1.0.0"};
            wiring.steps = std::make_shared<FixtureSteps>(*this);
            wiring.exiting = Stopping(exit_begun);
            return wiring;
        };
    }
    // Whether the program runs from a folder it manages itself.
    virtual bool self_managed() const { return true; }

    testing::DevArchive program_archive(std::string marker = "1.0.1") {
        auto archive = testing::make_dev_archive(work / ("program-" + marker),
                                                 {{"tulv", "#!/bin/sh\necho " + marker + "\n", 0755},
                                                  {"config/service.json", "{}"}});
        EXPECT_TRUE(archive) << archive.error();
        return *archive;
    }

    Result<std::optional<Staged>> stage(bool urgent = false) {
        auto flag = std::make_shared<std::atomic<bool>>(urgent);
        auto outcome = program->run(download_and_stage_update(*ctx, flag, std::nullopt));
        if (!outcome) return fail("the staging did not end");
        if (!*outcome) return fail(std::move(*outcome).error().text);
        return std::move(**outcome);
    }

    std::string shown(const Result<std::optional<Staged>>& staged) {
        if (!staged) return "error: " + staged.error();
        if (!*staged) return "none";
        return (*staged)->version + ((*staged)->urgent ? " urgent" : " normal");
    }

    std::vector<std::string> update_progress() {
        std::lock_guard lock(program->shell.record_mutex);
        std::vector<std::string> out;
        for (const auto& e : program->shell.emitted)
            if (e.event == kUpdateProgressEvent) out.push_back(e.payload);
        return out;
    }

    fs::path folder() const { return root.path() / kUpdateFolder; }

    // Signed in with a verified account that finished onboarding.
    void sign_in_onboarded() {
        app->core().session.set_signed_in(true);
        account::Account account;
        account.nickname = "Mo";
        account.birth_date = "2000-01-01";
        account.gender = account::Gender::female;
        account.current_character_id = "0190f5e2a1b27c3d8e4f5a6b7c8d9e0f";
        **app->core().account.slot.lock() = account;
    }

    // The data of each `event` the app log holds, in order.
    std::vector<nlohmann::json> logged(std::string_view event) {
        log::flush_log();
        std::vector<nlohmann::json> out;
        for (const auto& line : testing::read_lines(root.path() / "work/logs/app.jsonl")) {
            const auto entry = nlohmann::json::parse(line);
            if (entry["event"] == event) out.push_back(entry["data"]);
        }
        return out;
    }

    // Publishes `version`, runs the flow three times and expects `times`
    // new `update_failed` lines, the last with `error`.
    void expect_logged_per_run(const std::string& version, const std::string& error, std::size_t times) {
        SCOPED_TRACE(version);
        releases->publish(version, program_archive());
        const auto before = logged("update_failed").size();
        for (int run = 0; run < 3; ++run) EXPECT_FALSE(*program->run(run_update(*ctx, std::nullopt, false)));
        const auto lines = logged("update_failed");
        ASSERT_EQ(lines.size() - before, times);
        EXPECT_EQ(lines.back()["error"], error);
    }

    std::shared_ptr<testing::DevReleases> releases;
    std::atomic<int> exits{0};
    // The subsystems' own restart condition and the away test; none: they
    // hold nothing back and nobody is away. Set before the flow runs.
    std::function<std::optional<std::string>()> busy;
    std::function<std::optional<std::string>(std::chrono::seconds)> away;
    // Raised: the program is on its way out.
    StopFlag exit_begun;
};

// The same program installed in a way that cannot update itself.
class UnmanagedProgramUpdate : public ProgramUpdate {
protected:
    bool self_managed() const override { return false; }
};

// The whole download is given the time the slowest line needs for the
// length announced, never less than the flow's limit; silence is bounded
// apart (the client's read limit).
TEST(ReleaseDownloadLimit, ScalesWithTheAnnouncedLength) {
    using std::chrono::seconds;
    struct Case {
        std::optional<std::uint64_t> length;
        seconds want;
    };
    const Case cases[] = {
        {0, seconds(600)},
        {16 * 1024 * 100, seconds(700)},
        // This build's archive at 16 KiB/s: about 2 h 48 min more.
        {156ull * 1000 * 1000, seconds(600 + 156ull * 1000 * 1000 / (16 * 1024))},
        {std::nullopt, seconds(600 + kMaxReleaseBytes / (16 * 1024))},
        {kMaxReleaseBytes * 4, seconds(600 + kMaxReleaseBytes / (16 * 1024))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length ? std::to_string(*c.length) : "none");
        EXPECT_EQ(release_download_limit(c.length), c.want);
    }
}

// The service offers whatever it likes; the program takes a release only
// when its version is after its own, as numbers part by part. Each refused
// version is said once, however often it is offered, and an urgent one
// that is not newer forces nothing.
TEST_F(ProgramUpdate, TakesOnlyAReleaseNewerThanTheRunningVersion) {
    struct Case {
        std::string version;
        bool urgent;
        std::string want;
    };
    const Case cases[] = {
        {"1.0.0", false, "none"},
        {"1.0", true, "none"},
        {"0.9.0", true, "none"},
        {"0.10.99", false, "none"},
        {"current", false, "error: 网关给的版本号不合法：current"},
        {"1.0.0.1", false, "1.0.0.1 normal"},
        {"1.10", false, "1.10 normal"},
    };
    int downloads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        testing::DevReleaseOptions options;
        options.urgent = c.urgent;
        releases->publish(c.version, program_archive(c.version), options);
        EXPECT_EQ(shown(stage()), c.want);
        EXPECT_EQ(shown(stage()), c.want);
        if (c.want.ends_with("normal")) downloads += 1;
        EXPECT_EQ(releases->archive_requests(), downloads);
        EXPECT_FALSE(ctx->components.update().installing.load());
    }
    EXPECT_EQ(logged("update_not_newer"),
              (std::vector<nlohmann::json>{{{"running", "1.0.0"}, {"version", "1.0.0"}},
                                           {{"running", "1.0.0"}, {"version", "1.0"}},
                                           {{"running", "1.0.0"}, {"version", "0.9.0"}},
                                           {{"running", "1.0.0"}, {"version", "0.10.99"}}}));
    EXPECT_TRUE(update_progress().empty());
}

// A release recorded as failed at its switch (version and digest) is never
// staged again: the flow says so once and waits for a newer one; the same
// version in a corrected archive, or a newer version, is taken. Forced mode
// meets it as the update window's failed state, on the flow's own clock
// and without a retry that could only fail the same way.
TEST_F(ProgramUpdate, AReleaseThatFailedItsSwitchIsNotTriedAgain) {
    const auto failed = program_archive("1.0.1");
    ASSERT_TRUE(record_failed_release(root.path(), FailedRelease{"1.0.1", failed.sha256}));
    const std::string said = std::string(kReleaseFailedBefore) + "1.0.1";
    struct Case {
        std::string name;
        std::string version;
        testing::DevArchive archive;
        std::string want;
        int downloads;
    };
    const Case cases[] = {
        {"the failed release", "1.0.1", failed, "none", 0},
        {"the same version in another archive", "1.0.1", program_archive("1.0.1-fixed"), "1.0.1 normal", 1},
        {"a newer version", "1.0.2", program_archive("1.0.2"), "1.0.2 normal", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = releases->archive_requests();
        releases->publish(c.version, c.archive);
        EXPECT_EQ(shown(stage()), c.want);
        EXPECT_EQ(releases->archive_requests() - before, c.downloads);
    }
    releases->publish("1.0.1", failed);
    EXPECT_EQ(shown(stage()), "none");
    std::vector<std::string> failures;
    for (const auto& data : logged("update_failed")) failures.push_back(data["error"]);
    EXPECT_EQ(failures, std::vector<std::string>{said});

    testing::DevReleaseOptions urgent;
    urgent.urgent = true;
    releases->publish("1.0.1", failed, urgent);
    EXPECT_FALSE(*program->run(run_update(*ctx, std::nullopt, false)));
    EXPECT_TRUE(ctx->components.update().installing.load());
    EXPECT_EQ(update_progress().back(), R"({"stage":"failed","percent":0})");
    EXPECT_TRUE(sleeps().empty());
    EXPECT_EQ(exits.load(), 0);
    EXPECT_FALSE(ctx->components.update().ready.load());
}

TEST_F(ProgramUpdate, StagesAVerifiedArchiveAndReusesItOnlyWhileDigestAndSignatureHold) {
    const auto first = program_archive();
    releases->publish("1.0.1", first);
    EXPECT_EQ(shown(stage()), "1.0.1 normal");
    EXPECT_EQ(releases->archive_requests(), 1);
    EXPECT_EQ(read_file(folder() / "staged.json").value_or(""),
              R"({"version":"1.0.1","sha256":")" + first.sha256 + "\"}");
    EXPECT_EQ(read_file(folder() / "1.0.1.zip").value_or(""), first.bytes);
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(mode_of(folder() / "1.0.1.zip"), 0600u);
    EXPECT_EQ(mode_of(folder() / "staged.json"), 0600u);
    // The check named this run's version and platform.
    ASSERT_EQ(releases->checks().size(), 1u);
    EXPECT_NE(releases->checks()[0].find("/api/desktop/releases/linux-x86_64?device="), std::string::npos);
    EXPECT_TRUE(releases->checks()[0].ends_with("&version=1.0.0"));
    // Normal mode tells the update window nothing.
    EXPECT_TRUE(update_progress().empty());

    // Digest and signature still hold: reused.
    EXPECT_EQ(shown(stage()), "1.0.1 normal");
    EXPECT_EQ(releases->archive_requests(), 1);

    // The staged file changed on disk: downloaded afresh.
    {
        std::ofstream out(folder() / "1.0.1.zip", std::ios::app | std::ios::binary);
        out << "x";
    }
    EXPECT_EQ(shown(stage()), "1.0.1 normal");
    EXPECT_EQ(releases->archive_requests(), 2);
    EXPECT_EQ(read_file(folder() / "1.0.1.zip").value_or(""), first.bytes);

    // The same version with another digest: a fresh download of the new one.
    const auto second = program_archive("1.0.1b");
    releases->publish("1.0.1", second);
    EXPECT_EQ(shown(stage()), "1.0.1 normal");
    EXPECT_EQ(releases->archive_requests(), 3);
    EXPECT_EQ(read_file(folder() / "staged.json").value_or(""),
              R"({"version":"1.0.1","sha256":")" + second.sha256 + "\"}");
    auto staged = ctx->components.update().staged.lock();
    ASSERT_TRUE(staged && **staged);
    EXPECT_EQ((**staged)->sha256, second.sha256);
}

TEST_F(ProgramUpdate, AnAddressWithoutADigestIsDownloadedEveryTime) {
    testing::DevReleaseOptions options;
    options.file_name = "tulv-1.0.1.zip";
    releases->publish("1.0.1", program_archive(), options);
    EXPECT_EQ(shown(stage()), "1.0.1 normal");
    EXPECT_EQ(shown(stage()), "1.0.1 normal");
    EXPECT_EQ(releases->archive_requests(), 2);
}

TEST_F(ProgramUpdate, RefusesWhatIsNotTheNamedSignedArchiveAndKeepsNothing) {
    const auto other_key = testing::make_key_pair(work / "other-key");
    ASSERT_TRUE(other_key) << other_key.error();
    struct Case {
        std::string name;
        std::function<void()> publish;
        std::string want;
    };
    const Case cases[] = {
        {"bytes that are not the named digest",
         [&] {
             releases->publish("1.0.1", program_archive());
             releases->replace_bytes(program_archive("1.0.1-other").bytes);
         },
         "error: 更新包校验失败。"},
        {"signed by another key",
         [&] {
             auto archive = testing::make_dev_archive(work / "foreign", {{"tulv", "x", 0755}},
                                                      testing::signed_by(*other_key));
             ASSERT_TRUE(archive);
             releases->publish("1.0.1", *archive);
         },
         "error: 更新包校验失败。"},
        {"a version that may not name a folder",
         [&] { releases->publish("../1", program_archive()); }, "error: 网关给的版本号不合法：../1"},
        // The document is not signed; the signature's trusted comment is.
        {"an older signed archive offered as newer",
         [&] {
             testing::DevReleaseOptions relabelled;
             relabelled.signed_as = "0.9.0";
             releases->publish("1.0.1", program_archive(), relabelled);
         },
         "error: 更新包签名里的版本和发布说明写的不一样：Tulv 0.9.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.publish();
        EXPECT_EQ(shown(stage()), c.want);
        EXPECT_FALSE(fs::exists(folder() / "staged.json"));
        auto staged = ctx->components.update().staged.lock();
        ASSERT_TRUE(staged);
        EXPECT_FALSE(**staged);
    }
}

// A staging folder that cannot be made fails with the system's own reason;
// the clean-up before it only says why it could not clean.
TEST_F(ProgramUpdate, AStagingFolderThatCannotBeMadeFailsWithItsOwnReason) {
    std::ofstream(root.path() / "a-file") << "a file where a folder goes";
    const auto made = fresh_update_folder(ctx->core.logger, root.path() / "a-file/update");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Not a directory");
    const auto lines = logged("update_failed");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.back()["error"], "无法清理已装过的更新包：Not a directory");

    ASSERT_TRUE(fresh_update_folder(ctx->core.logger, folder()));
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ProgramUpdate, ForcedModeReportsPercentsOnlyWhenTheLengthIsKnown) {
    struct Case {
        bool no_length;
        std::string want_last_download;
    };
    const Case cases[] = {{false, R"({"stage":"downloading","percent":100})"},
                          {true, R"({"stage":"downloading","percent":0})"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.no_length);
        {
            std::lock_guard lock(program->shell.record_mutex);
            program->shell.emitted.clear();
        }
        testing::DevReleaseOptions options;
        options.no_length = c.no_length;
        releases->publish("1.0.1", program_archive(c.no_length ? "chunked" : "sized"), options);
        EXPECT_EQ(shown(stage(true)), "1.0.1 normal");
        const auto events = update_progress();
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front(), R"({"stage":"checking","percent":0})");
        EXPECT_EQ(events[1], R"({"stage":"downloading","percent":0})");
        EXPECT_EQ(events[events.size() - 2], c.want_last_download);
        EXPECT_EQ(events.back(), R"({"stage":"installing","percent":100})");
        if (c.no_length) {
            EXPECT_EQ(events.size(), 3u);
        }
    }
}

TEST_F(UnmanagedProgramUpdate, AnInstallThatDoesNotManageItselfChecksButNeverStages) {
    releases->publish("1.0.1", program_archive());
    EXPECT_EQ(shown(stage()), "error: 这个安装方式不能自动更新。");
    EXPECT_EQ(releases->checks().size(), 1u);
    EXPECT_EQ(releases->archive_requests(), 0);
    EXPECT_FALSE(fs::exists(folder()));
    // The flow logs it once however often it runs, and answers no version.
    EXPECT_FALSE(*program->run(run_update(*ctx, std::nullopt, false)));
    EXPECT_FALSE(*program->run(run_update(*ctx, std::nullopt, false)));
    EXPECT_FALSE(ctx->components.update().ready.load());
    EXPECT_EQ(program->invoke("game", "update_ready"), "ok null");
}

// The flow decides by the failure's kind: only the install that cannot
// update itself is said once per run; any other failure every time.
TEST_F(ProgramUpdate, AFailureOtherThanTheInstallsIsLoggedEveryRun) {
    expect_logged_per_run("1..1", std::string(kBadVersion) + "1..1", 3);
}

TEST_F(UnmanagedProgramUpdate, OnlyTheInstallThatCannotUpdateItselfIsLoggedOnce) {
    expect_logged_per_run("1.0.1", "这个安装方式不能自动更新。", 1);
}

TEST_F(ProgramUpdate, ACheckTheExitCutShortIsNoFailure) {
    service->route("GET", "/api/desktop/releases/*", [](const testing::DevRequest&) {
        return testing::DevReply::error(503, "unavailable");
    });
    struct Case {
        bool exiting;
        std::size_t failures;
    };
    // The exit, once begun, never ends: the running case first.
    const Case cases[] = {{false, 1}, {true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exiting);
        if (c.exiting) exit_begun.raise();
        const auto before = logged("update_failed").size();
        EXPECT_FALSE(*program->run(run_update(*ctx, std::nullopt, false)));
        EXPECT_EQ(logged("update_failed").size() - before, c.failures);
    }
}

TEST_F(ProgramUpdate, NoReleaseIsNoneAndANewerOneIsUrgentOnlyByTheJsonTrue) {
    EXPECT_EQ(shown(stage()), "none");
    testing::DevReleaseOptions text_true;
    text_true.urgent_value = "true";
    releases->publish("1.0.1", program_archive(), text_true);
    EXPECT_EQ(shown(stage()), "1.0.1 normal");
    EXPECT_FALSE(ctx->components.update().installing.load());
}

// Every condition that holds a restart back, one at a time, on a program
// that is otherwise ready for one.
TEST_F(ProgramUpdate, EachRestartConditionHoldsTheRestartBack) {
    auto& core = app->core();
    const auto ready_for_restart = [&] {
        sign_in_onboarded();
        program->shell.windows.clear();
        program->shell.windows["pet"] = {};
        auto state = core.state.lock();
        (*state)->replyPending = 0;
        (*state)->chat.busy = false;
        busy = {};
    };
    struct Case {
        std::string name;
        std::function<void()> set;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"nothing", [] {}, std::nullopt},
        {"signed out", [&] { core.session.set_signed_in(false); }, "signed out"},
        {"not onboarded",
         [&] { (**core.account.slot.lock())->current_character_id.reset(); }, "onboarding"},
        {"a film window open", [&] { program->shell.windows["film"] = {}; }, "window film"},
        {"a capture window open", [&] { program->shell.windows["capture-1"] = {}; }, "window capture-1"},
        {"a reply pending", [&] { (*core.state.lock())->replyPending = 1; }, "reply"},
        {"the chat busy", [&] { (*core.state.lock())->chat.busy = true; }, "reply"},
        {"a reply playing, a transfer, unsent text: the subsystems' own answer",
         [&] { busy = [] { return std::optional<std::string>("transfer"); }; },
         "transfer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ready_for_restart();
        c.set();
        const auto blocker = program->run(restart_blocker(*ctx));
        ASSERT_TRUE(blocker);
        EXPECT_EQ(*blocker, c.want);
    }
}

TEST_F(ProgramUpdate, NormalModeRestartsOnceThePetIsHiddenOrThePlayerIsAway) {
    sign_in_onboarded();
    program->shell.windows["pet"] = {};
    program->shell.windows["chat"] = {};
    {
        auto state = app->core().state.lock();
        (*state)->overlayVisible = false;
        (*state)->chatOpen = true;
    }
    std::atomic<bool> is_away{false};
    away = [&is_away](std::chrono::seconds limit) -> std::optional<std::string> {
        EXPECT_EQ(limit, std::chrono::seconds(600));
        return is_away.load() ? std::optional<std::string>("idle") : std::nullopt;
    };
    releases->publish("1.0.1", program_archive());
    hold_sleeps = true;
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto restarted = std::make_shared<bool>(false);
    auto flow = [](Context& c, std::shared_ptr<std::atomic<bool>> d, std::shared_ptr<bool> r) -> Task<void> {
        *r = co_await run_update(c, std::nullopt, false);
        d->store(true);
    };
    app->spawn(flow(*ctx, done, restarted), "flow");

    // Staged and announced, then the first 30 s look: the chat window shows
    // and nobody is away, so no restart.
    ASSERT_TRUE(program->pump([&] { return sleep_count() == 1; }));
    EXPECT_EQ(program->invoke("game", "update_ready"), "ok \"1.0.1\"");
    release_sleep();
    ASSERT_TRUE(program->pump([&] { return sleep_count() == 2; }));
    EXPECT_EQ(exits.load(), 0);
    EXPECT_FALSE(fs::exists(root.path() / kRelaunchFile));

    // Away: the next look restarts, recording the windows.
    is_away = true;
    release_sleep();
    ASSERT_TRUE(program->pump([&] { return done->load(); }));
    EXPECT_TRUE(*restarted);
    EXPECT_EQ(exits.load(), 1);
    EXPECT_TRUE(ctx->components.update().restart_requested.load());
    EXPECT_EQ(sleeps(), (std::vector<std::chrono::steady_clock::duration>{std::chrono::seconds(30),
                                                                           std::chrono::seconds(30)}));
    EXPECT_EQ(read_file(root.path() / kRelaunchFile).value_or(""),
              R"({"overlay":false,"game":false,"chat":true,"idle":null})");
    {
        std::lock_guard lock(program->shell.record_mutex);
        const auto ready = std::find_if(program->shell.emitted.begin(), program->shell.emitted.end(),
                                        [](const auto& e) { return e.event == kUpdateReadyEvent; });
        ASSERT_NE(ready, program->shell.emitted.end());
        EXPECT_EQ(ready->target, std::optional<std::string>("game"));
        EXPECT_EQ(ready->payload, "\"1.0.1\"");
    }
}

TEST_F(ProgramUpdate, AHiddenPetAloneRestartsAtTheFirstLookAndAForcedModeFlowRestartsAtOnce) {
    sign_in_onboarded();
    program->shell.windows["pet"] = {};
    (*app->core().state.lock())->overlayVisible = false;
    releases->publish("1.0.1", program_archive());
    EXPECT_TRUE(*program->run(run_update(*ctx, std::nullopt, false)));
    EXPECT_EQ(sleeps().size(), 1u);
    EXPECT_EQ(exits.load(), 1);
    EXPECT_EQ(read_file(root.path() / kRelaunchFile).value_or(""),
              R"({"overlay":false,"game":false,"chat":false,"idle":null})");

    // Once forced mode began, any flow is forced: no wait, no look at the
    // windows (a film window would hold a normal restart back), and no
    // windows recorded for the next start.
    auto& state = ctx->components.update();
    state.restart_requested = false;
    program->shell.windows["film"] = {};
    state.installing = true;
    releases->publish("1.0.2", program_archive("1.0.2"));
    EXPECT_TRUE(*program->run(run_update(*ctx, std::nullopt, false)));
    EXPECT_EQ(sleeps().size(), 1u);
    EXPECT_EQ(exits.load(), 2);
    EXPECT_TRUE(state.restart_requested.load());
    EXPECT_FALSE(fs::exists(root.path() / kRelaunchFile));
    EXPECT_EQ(update_progress().back(), R"({"stage":"reopening","percent":100})");
}

TEST_F(ProgramUpdate, TheRestartRecordsTheWindowsExceptForAForcedUpdate) {
    struct Case {
        std::string reason;
        bool file_after;
    };
    const Case cases[] = {{"nav", true}, {"tray", true}, {"urgent", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto file = root.path() / kRelaunchFile;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "left over";
        ASSERT_TRUE(program->run(relaunch_for_update(*ctx, c.reason)));
        EXPECT_EQ(fs::exists(file), c.file_after);
        if (c.file_after) {
            EXPECT_TRUE(decode_relaunch(read_file(file).value_or("")));
        }
    }
    EXPECT_EQ(exits.load(), 3);
}

TEST_F(ProgramUpdate, CommandsAnswerTheStateToTheirOwnWindowsOnly) {
    EXPECT_EQ(program->invoke("update", "update_view"), "ok null");
    EXPECT_EQ(program->invoke("game", "update_view"), "error 这个窗口不能调用。");
    EXPECT_EQ(program->invoke("update", "update_ready"), "error 这个窗口不能调用。");
    EXPECT_EQ(program->invoke("game", "update_ready"), "ok null");
    EXPECT_EQ(program->invoke("game", "update_now"), "error 没有已装好的新版本。");
    EXPECT_FALSE(fs::exists(root.path() / kRelaunchFile));
    EXPECT_EQ(exits.load(), 0);

    emit_update_progress(*ctx, "downloading", 57);
    EXPECT_EQ(program->invoke("update", "update_view"), R"(ok {"stage":"downloading","percent":57})");

    auto& state = ctx->components.update();
    **state.installed_version.lock() = "1.0.1";
    state.ready = true;
    EXPECT_EQ(program->invoke("game", "update_ready"), "ok \"1.0.1\"");
    EXPECT_EQ(program->invoke("game", "update_now"), "ok null");
    EXPECT_TRUE(fs::exists(root.path() / kRelaunchFile));
    EXPECT_TRUE(state.restart_requested.load());
    EXPECT_EQ(exits.load(), 1);
}

// The start-up check against a release endpoint that answers only when the
// test opens it, with the deadline on the flow's own clock: whether the
// check is too late is decided by that clock, never by how fast the machine
// is.
class StartupCheck : public ProgramUpdate {
protected:
    void SetUp() override {
        ProgramUpdate::SetUp();
        hold_sleeps = true;
        service->route("GET", "/api/desktop/releases/*", [held = held, releases = releases](const testing::DevRequest& r) {
            {
                std::unique_lock lock(held->mutex);
                ++held->arrived;
                held->changed.wait(lock, [&] { return held->open; });
            }
            return releases->release(r);
        });
    }
    void TearDown() override {
        open_endpoint();
        ProgramUpdate::TearDown();
    }

    void open_endpoint() {
        {
            std::lock_guard lock(held->mutex);
            held->open = true;
        }
        held->changed.notify_all();
    }
    int arrived() {
        std::lock_guard lock(held->mutex);
        return held->arrived;
    }
    std::vector<std::string> update_failures() {
        log::flush_log();
        std::vector<std::string> out;
        for (const auto& line : testing::read_lines(root.path() / "work/logs/app.jsonl")) {
            const auto entry = nlohmann::json::parse(line);
            if (entry["event"] == "update_failed") out.push_back(entry["data"]["error"]);
        }
        return out;
    }

    struct Held {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int arrived = 0;
    };
    std::shared_ptr<Held> held = std::make_shared<Held>();
};

TEST_F(StartupCheck, AnAnswerAfterTheDeadlineIsLoggedAndTheLoopChecksAgainAtOnce) {
    app->spawn(startup_update_check(*ctx), "startup-check");
    // The check waits at the service and the 4 s deadline has begun.
    ASSERT_TRUE(program->pump([&] { return arrived() == 1 && sleep_count() == 1; }));
    EXPECT_TRUE(update_failures().empty());

    // The deadline passes before the answer.
    release_sleep();
    ASSERT_TRUE(program->pump([&] { return !update_failures().empty(); }));
    EXPECT_EQ(update_failures(), (std::vector<std::string>{std::string(kStartupCheckTimeout)}));

    // The hourly loop asks again without waiting an hour first, finds
    // nothing, and only then waits its hour.
    open_endpoint();
    ASSERT_TRUE(program->pump([&] { return sleep_count() == 2; }));
    EXPECT_EQ(sleeps(), (std::vector<std::chrono::steady_clock::duration>{kStartupCheckLimit, kUpdateCheckPeriod}));
    EXPECT_EQ(releases->checks().size(), 2u);
    EXPECT_EQ(update_failures().size(), 1u);
}

TEST_F(StartupCheck, AnAnswerBeforeTheDeadlineIsNoFailure) {
    open_endpoint();
    app->spawn(startup_update_check(*ctx), "startup-check");
    // The deadline never passes: the answer ends the race, and the loop's
    // own check follows, then its hour.
    ASSERT_TRUE(program->pump([&] { return sleep_count() == 2; }));
    EXPECT_EQ(sleeps(), (std::vector<std::chrono::steady_clock::duration>{kStartupCheckLimit, kUpdateCheckPeriod}));
    EXPECT_EQ(releases->checks().size(), 2u);
    EXPECT_TRUE(update_failures().empty());
}

}  // namespace
}  // namespace tulv::components
