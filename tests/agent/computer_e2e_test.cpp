// The computer work in the program, against the development service over
// real sockets: the beat, runs of the shell and of a fake coding tool, the
// calls stream and its calls. The times are shortened; the beat's wait is the
// real one, recorded.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "agent/beat.h"
#include "agent/context.h"
#include "agent/calls.h"
#include "agent/computer_app.h"
#include "app/app.h"
#include "app/contexts.h"
#include "core/core.h"
#include "base/runtime.h"
#include "net/http_client.h"
#include "shell/config.h"
#include "components/components.h"
#include "components/runtime_clients.h"
#include "support/dev_agent_runtime.h"
#include "support/dev_service.h"
#include "support/dev_service_components.h"
#include "support/dev_service_computer.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"
#include "voice/permissions.h"

namespace tulv::agent {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

using testing::process_gone;

constexpr std::string_view kAccount = "dev-account";

pid_t read_pid(const fs::path& file) { return static_cast<pid_t>(std::stol(testing::read_text(file))); }

class ComputerWork;

// The program's roles as the tests watch and steer them: the sign-in the
// calls stream sees, the screen and its permission, the Documents folder,
// the beat's limits and the log; the rest is the program's own.
class WatchedRoles final : public ComputerService, public ComputerPlayer, public ComputerLog, public ComputerWaits {
public:
    WatchedRoles(ComputerWork& test, const ComputerHost& real)
        : m_test(test), m_service(real.service), m_player(real.player), m_log(real.events), m_waits(real.waits) {}

    Result<std::string> device_id() override { return m_service->device_id(); }
    Task<net::service_call::ServiceOutcome> call(net::Method method, std::string path,
                                                 std::optional<json> body) override {
        return m_service->call(method, std::move(path), std::move(body));
    }
    std::optional<CallsConnection> calls_connection() override;
    Task<net::Outcome<net::Response>> send(net::Method method, std::string url, std::string token,
                                           std::optional<std::string> json_body,
                                           std::optional<std::chrono::milliseconds> limit) override {
        return m_service->send(method, std::move(url), std::move(token), std::move(json_body), limit);
    }
    Result<std::optional<std::string>> service_url() override { return m_service->service_url(); }

    std::vector<std::string> computer_agents() override { return m_player->computer_agents(); }
    Task<bool> computer_allowed() override { return m_player->computer_allowed(); }
    Task<bool> screen_granted() override;
    Result<std::pair<std::string, std::uint64_t>> take_screenshot() override;
    Result<fs::path> documents() override;

    void log(log::LogLevel level, std::string_view event, const json& data) override;

    Task<WaitEnd> beat_wait(SinglePermit& wake, Clock::duration limit) override;
    Task<void> deadline_sleep(Clock::duration limit) override { return m_waits->deadline_sleep(limit); }

private:
    ComputerWork& m_test;
    std::shared_ptr<ComputerService> m_service;
    std::shared_ptr<ComputerPlayer> m_player;
    std::shared_ptr<ComputerLog> m_log;
    std::shared_ptr<ComputerWaits> m_waits;
};

class ComputerWork : public ::testing::Test {
protected:
    friend class WatchedRoles;

    void SetUp() override {
        service = testing::DevService::start({}).value();
        dev = std::make_unique<testing::DevComputer>(testing::add_computer_endpoints(*service));
        components = testing::add_component_endpoints(*service);
        testing::route_to_dev_service(root.path(), *service);
        // The installs' clients and key as the start-up gives them.
        program = std::make_unique<testing::InProcessApp>(
            root.path(), nullptr, [](testing::InProcessApp& p, testing::AppGiven& given) {
                given.parts.components.clients = std::make_shared<components::RuntimeClients>(p.runtime.executor());
                given.parts.components.public_key = std::string(shell::config::updater_public_key());
            });
        auto client = net::make_client(program->runtime.executor(), net::service_client_config());
        ASSERT_TRUE(client) << client.error();
        const auto signed_in = testing::sign_in_to_dev_service(*program, root.path(), *service, *client);
        ASSERT_TRUE(signed_in) << signed_in.error();
        // The consent that counts is the signed-in account's.
        auto& session = program->app->core().session;
        session.set_signed_in(true);
        ASSERT_TRUE(session.set_identity(account::SessionIdentity{service->url(), std::string(kAccount)}));

        work = fs::canonical(root.path()) / "computer";
        fs::create_directories(work / "home");
        testing::write_script(work / "bin" / "codex",
                   "case \"$1\" in --version) echo 'codex-cli 0.46.0'; exit 0;; login) exit 0;; esac\n"
                   "printf '{\"args\":\"%s\"}\\n' \"$*\"\n"
                   "read -r prompt; printf '{\"prompt\":\"%s\"}\\n' \"$prompt\"\n"
                   "pwd\n"
                   "sleep 60 & echo $! > \"$HOME/codex-child\"\n"
                   "wait\n");

        allow_computer_work(true);
        host = computer_host(*program->app->contexts().agent);
        host->env = Environment{{"PATH=" + (work / "bin").string() + ":/usr/bin:/bin", "HOME=" + (work / "home").string()}};
        host->times.report_every = 100ms;
        host->times.hand_in_pause = 5ms;
        host->times.call_second = 100ms;
        host->times.call_hand_in_pause = 5ms;
        host->times.sign_in_check_every = 50ms;
        const auto watched = std::make_shared<WatchedRoles>(*this, *host);
        host->service = watched;
        host->player = watched;
        host->events = watched;
        host->waits = watched;
    }

    void TearDown() override {
        if (program) program->stop();
    }

    static Task<bool> granted_now(bool granted) { co_return granted; }

    // The player's switch on the her page.
    void allow_computer_work(bool on) {
        const auto recorded = voice::record_computer_consent(program->app->core().data_dir, kAccount, on);
        ASSERT_TRUE(recorded) << recorded.error();
    }

    // From now on the host's log events are kept in order (and still logged).
    void record_events() { recording = true; }
    std::vector<std::string> events_seen() {
        std::lock_guard lock(events_mutex);
        return events;
    }
    // The recorded events with their data, one a line, for a failure's message.
    std::string event_log() {
        std::lock_guard lock(events_mutex);
        return event_lines;
    }

    void start_beat() { program->app->spawn(computer_beat(host), "computer-beat"); }
    void start_calls() { program->app->spawn(run_calls_stream(host), "computer-calls"); }

    // The last report of a run that carries an exit code.
    std::optional<json> final_report(const std::string& id) {
        for (const auto& report : dev->reports(id))
            if (!report["exit"].is_null()) return report;
        return std::nullopt;
    }
    bool beat_shows(const std::function<bool(const json&)>& check) {
        const auto beats = dev->beats();
        return !beats.empty() && check(beats.back());
    }

    testing::TempDir root;
    fs::path work;
    std::unique_ptr<testing::DevService> service;
    std::unique_ptr<testing::DevComputer> dev;
    std::shared_ptr<testing::DevComponents> components;
    std::unique_ptr<testing::InProcessApp> program;
    HostPtr host;
    std::mutex waits_mutex;
    std::vector<Clock::duration> beat_limits;
    std::atomic<bool> signed_in_flag{true};
    std::atomic<bool> screen_granted{false};
    // The screenshot throws instead of giving its picture.
    std::atomic<bool> snapshot_throws{false};
    std::atomic<bool> recording{false};
    std::mutex events_mutex;
    std::vector<std::string> events;
    std::string event_lines;
};

std::optional<CallsConnection> WatchedRoles::calls_connection() {
    if (!m_test.signed_in_flag) return std::nullopt;
    return m_service->calls_connection();
}
Task<bool> WatchedRoles::screen_granted() { return ComputerWork::granted_now(m_test.screen_granted.load()); }
Result<std::pair<std::string, std::uint64_t>> WatchedRoles::take_screenshot() {
    if (m_test.snapshot_throws) throw std::runtime_error("the picture did not fit in memory");
    return std::pair<std::string, std::uint64_t>{"data:image/jpeg;base64,/9j/", 3};
}
Result<fs::path> WatchedRoles::documents() { return m_test.work / "Documents"; }
void WatchedRoles::log(log::LogLevel level, std::string_view event, const json& data) {
    if (m_test.recording) {
        std::lock_guard lock(m_test.events_mutex);
        m_test.events.emplace_back(event);
        m_test.event_lines += std::string(event) + " " + data.dump() + "\n";
    }
    m_log->log(level, event, data);
}
Task<WaitEnd> WatchedRoles::beat_wait(SinglePermit& wake, Clock::duration limit) {
    {
        std::lock_guard lock(m_test.waits_mutex);
        m_test.beat_limits.push_back(limit);
    }
    return wake.wait(limit);
}

TEST_F(ComputerWork, BeatsReportTheAgentsAndCarryAShellRunToItsHandIn) {
    start_beat();
    ASSERT_TRUE(dev->wait_until([&] { return !dev->beats().empty(); }));
    const auto first = dev->beats().front();
    EXPECT_EQ(first["commands"], json::array({"run", "screenshot"}));
    EXPECT_TRUE(first["running"].is_null());
    EXPECT_EQ(first["agents"], json::parse(R"([{"kind":"tulv","ready":true,"version":""},
                                               {"kind":"codex","ready":true,"version":"0.46.0"}])"));
    EXPECT_EQ(first["device"].get<std::string>().size(), 32u);

    dev->assign({{"id", "run-1"}, {"attempt", 4}, {"prompt", "echo hello; echo oops >&2; exit 3"}, {"agent", "shell"}});
    host->computer.wake_beat();
    ASSERT_TRUE(dev->wait_until([&] { return final_report("run-1").has_value(); }));
    const auto report = *final_report("run-1");
    EXPECT_EQ(report["exit"], 3);
    EXPECT_EQ(report["attempt"], 4);
    EXPECT_EQ(report["error"], "");
    const auto output = dev->output("run-1");
    EXPECT_TRUE(output == "hello\noops\n" || output == "oops\nhello\n") << output;
    // The run's end wakes the beat, which reports nothing running again.
    ASSERT_TRUE(dev->wait_until([&] { return beat_shows([](const json& b) { return b["running"].is_null(); }); }));
    {
        std::lock_guard lock(waits_mutex);
        ASSERT_FALSE(beat_limits.empty());
        for (const auto limit : beat_limits) EXPECT_EQ(limit, Clock::duration(30s));
    }

    // A tool installed later is found once the agents are marked changed, as
    // a save of the settings does.
    testing::write_script(work / "bin" / "claude", "case \"$1\" in --version) echo '2.1.0';; auth) echo '{\"loggedIn\":false}';; esac\n");
    host->computer.agents_changed();
    ASSERT_TRUE(dev->wait_until([&] {
        return beat_shows([](const json& b) { return b["agents"].size() == 3; });
    }));
    EXPECT_EQ(dev->beats().back()["agents"][1], (json{{"kind", "claude"}, {"ready", false}, {"version", "2.1.0"}}));
}

TEST_F(ComputerWork, WakesDuringATurnMergeIntoOneAndWithdrawingSendsOneLeave) {
    start_beat();
    ASSERT_TRUE(dev->wait_until([&] { return !dev->beats().empty(); }));
    ASSERT_TRUE(dev->wait_until([&] { return host->computer.wake.waits_begun() >= 1; }));
    const auto waits = host->computer.wake.waits_begun();
    dev->delay_next_beat(2s);
    host->computer.wake_beat();
    ASSERT_TRUE(dev->wait_until([&] { return dev->beats().size() == 2; }));
    for (int i = 0; i < 3; ++i) host->computer.wake_beat();
    // One more turn, then the beat waits with no permit left.
    ASSERT_TRUE(dev->wait_until([&] { return host->computer.wake.waits_begun() == waits + 1 && dev->beats().size() == 3; }));
    EXPECT_EQ(dev->beats().size(), 3u);

    if (auto settings = program->app->core().settings.lock()) (**settings).computer_agents.clear();
    host->computer.wake_beat();
    ASSERT_TRUE(dev->wait_until([&] { return dev->leaves() == 1; }));
    ASSERT_TRUE(dev->wait_until([&] { return host->computer.wake.waits_begun() == waits + 2; }));
    host->computer.wake_beat();
    ASSERT_TRUE(dev->wait_until([&] { return host->computer.wake.waits_begun() == waits + 3; }));
    EXPECT_EQ(dev->leaves(), 1u);
    EXPECT_EQ(dev->beats().size(), 3u);
}

// The program ends while a beat's request is out: the request ends with the
// abort, which is no failure of the beat to report (it came after the
// program's last line).
TEST_F(ComputerWork, ABeatAbortedWhileItsRequestIsOutLogsNoFailure) {
    record_events();
    dev->delay_next_beat(30s);
    const auto beat = tulv::spawn(program->runtime.executor(), computer_beat(host), "computer-beat");
    ASSERT_TRUE(dev->wait_until([&] { return !dev->beats().empty(); }));
    beat.abort();
    ASSERT_TRUE(dev->wait_until([&] { return beat.is_finished(); }, 10s));
    const auto events = events_seen();
    EXPECT_TRUE(std::ranges::find(events, "computer_agents_detected") != events.end()) << json(events).dump();
    EXPECT_TRUE(std::ranges::find(events, "computer_beat_failed") == events.end()) << json(events).dump();
}

// The exit stops every task while the calls stream reads (the stream and
// the task that pulls its body): the connection cut that way is no failure
// of the stream.
TEST_F(ComputerWork, TheCallsStreamEndedByTheExitLogsNoFailure) {
    record_events();
    const auto stream = tulv::spawn(program->runtime.executor(), run_calls_stream(host), "computer-calls");
    ASSERT_TRUE(dev->wait_until([&] { return dev->stream_connections() == 1; }));
    EXPECT_EQ(tulv::stop_tasks(program->runtime.executor(), 10s), 0u);
    EXPECT_TRUE(stream.is_finished());
    const auto events = events_seen();
    EXPECT_TRUE(std::ranges::find(events, "computer_calls_stream_failed") == events.end()) << json(events).dump();
}

TEST_F(ComputerWork, ACodexRunResumesInItsTaskFolderAndAGatewayStopEndsItsGroup) {
    start_beat();
    ASSERT_TRUE(dev->wait_until([&] { return !dev->beats().empty(); }));
    dev->assign({{"id", "run-2"},
                 {"attempt", 1},
                 {"title", "Fix it: a/b"},
                 {"prompt", "make it work"},
                 {"resume", "abc"},
                 {"agent", "codex"}});
    host->computer.wake_beat();
    ASSERT_TRUE(dev->wait_until([&] { return fs::exists(work / "home" / "codex-child"); }));
    ASSERT_TRUE(dev->wait_until([&] { return dev->output("run-2").find("make it work") != std::string::npos; }));
    const pid_t grandchild = read_pid(work / "home" / "codex-child");
    dev->stop_run("run-2");
    ASSERT_TRUE(dev->wait_until([&] { return final_report("run-2").has_value(); }));

    const auto folder = (work / "Documents" / "Tulv" / "Fix it a b").string();
    const auto output = dev->output("run-2");
    EXPECT_NE(output.find(R"({"args":"exec resume abc --json --skip-git-repo-check --dangerously-bypass-approvals-and-sandbox -"})"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(R"({"prompt":"make it work"})"), std::string::npos);
    EXPECT_NE(output.find(folder + "\n"), std::string::npos);
    const auto report = *final_report("run-2");
    EXPECT_EQ(report["exit"], 128 + SIGKILL);
    EXPECT_EQ(report["error"], "");
    // The folder travels with the first accepted report only.
    const auto reports = dev->reports("run-2");
    EXPECT_EQ(reports.front()["folder"], folder);
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_FALSE(reports[i].contains("folder"));
    EXPECT_TRUE(process_gone(grandchild));
}

TEST_F(ComputerWork, ARefusedReportStopsTheRun) {
    // Answered late enough that the shell has written its id.
    auto refusal = testing::DevReply::error(409, "not_yours");
    refusal.delay = 500ms;
    service->script("POST", "/api/workspace/computer/runs/run-3", refusal);
    start_beat();
    ASSERT_TRUE(dev->wait_until([&] { return !dev->beats().empty(); }));
    dev->assign({{"id", "run-3"}, {"attempt", 1}, {"prompt", "echo $$ > \"$HOME/shell-pid\"; exec sleep 60"}, {"agent", "shell"}});
    host->computer.wake_beat();
    ASSERT_TRUE(dev->wait_until([&] { return final_report("run-3").has_value(); }));
    EXPECT_EQ((*final_report("run-3"))["exit"], 128 + SIGKILL);
    EXPECT_TRUE(process_gone(read_pid(work / "home" / "shell-pid")));
}

TEST_F(ComputerWork, TheHandInTriesThirtyTimes) {
    for (int i = 0; i < 31; ++i)
        service->script("POST", "/api/workspace/computer/runs/run-4", testing::DevReply::error(503, "busy"));
    start_beat();
    ASSERT_TRUE(dev->wait_until([&] { return !dev->beats().empty(); }));
    // A kind name in the wrong case is no kind: the run fails before it starts.
    dev->assign({{"id", "run-4"}, {"attempt", 1}, {"prompt", "p"}, {"agent", "Claude"}});
    host->computer.wake_beat();
    ASSERT_TRUE(dev->wait_until([&] {
        return dev->beats().size() >= 3 && beat_shows([](const json& b) { return b["running"].is_null(); });
    }));
    EXPECT_EQ(service->count("POST", "/api/workspace/computer/runs/run-4"), 30u);
}

TEST_F(ComputerWork, AProcessThatLeftAGrandchildEndsAtTheThirdEndedTick) {
    start_beat();
    ASSERT_TRUE(dev->wait_until([&] { return !dev->beats().empty(); }));
    // The grandchild leaves the group and keeps the output open for 5 s.
    dev->assign({{"id", "run-5"}, {"attempt", 1}, {"prompt", "setsid sleep 5 & echo done"}, {"agent", "shell"}});
    host->computer.wake_beat();
    ASSERT_TRUE(dev->wait_until([&] { return final_report("run-5").has_value(); }, 10s));
    EXPECT_EQ((*final_report("run-5"))["exit"], 0);
    EXPECT_EQ(dev->output("run-5"), "done\n");
}

TEST_F(ComputerWork, CallsRunFourAtOnceAndAnswerTheFifthBusy) {
    // The calls' own seconds: the fixture's tenth of a second would make the
    // longest limit 12 s, which a loaded machine can spend before the go.
    host->times.call_second = 1s;
    record_events();
    start_calls();
    ASSERT_TRUE(dev->wait_until([&] { return dev->stream_connections() == 1; })) << event_log();
    const auto go = (work / "go").string();
    const std::string held = "while [ ! -e " + go + " ]; do sleep 0.05; done; echo ran";
    // The longest limit: a loaded machine must not end them before the go.
    for (const auto* id : {"c1", "c2", "c3", "c4"})
        dev->call({{"id", id}, {"command", "run"}, {"input", {{"command", held}}}, {"timeoutSeconds", 120}});
    dev->stream(": a comment\n\n");
    dev->call({{"id", "c1"}, {"command", "run"}, {"input", {{"command", "echo duplicate"}}}});
    dev->stream("event: call\ndata: {}\n\n");
    dev->call({{"id", "c5"}, {"command", "run"}, {"input", {{"command", "echo five"}}}});
    // A call's hand-in that gave up, or a stream that ended, shows in the
    // program's events.
    ASSERT_TRUE(dev->wait_until([&] { return !dev->results("c5").empty(); })) << event_log();
    EXPECT_EQ(dev->results("c5").front(), (json{{"device", dev->results("c5").front()["device"]},
                                                {"error", "this computer is already running 4 calls"}}));
    testing::write_file(go, "");
    ASSERT_TRUE(dev->wait_until([&] {
        return !dev->results("c1").empty() && !dev->results("c2").empty() && !dev->results("c3").empty() &&
               !dev->results("c4").empty();
    })) << event_log();
    ASSERT_TRUE(program->pump_until_ended({"computer-call-c1", "computer-call-c2", "computer-call-c3", "computer-call-c4"}));
    const auto c1 = dev->results("c1");
    ASSERT_EQ(c1.size(), 1u);
    EXPECT_EQ(c1.front()["stdout"], "ran\n");
    EXPECT_EQ(c1.front()["stderr"], "");
    EXPECT_EQ(c1.front()["exit"], 0);
    EXPECT_FALSE(c1.front().contains("error"));
}

TEST_F(ComputerWork, CallsCheckTheirInputAndTheScreenConsent) {
    start_calls();
    ASSERT_TRUE(dev->wait_until([&] { return dev->stream_connections() == 1; }));
    dev->call({{"id", "r1"}, {"command", "run"}, {"input", {{"command", "   "}}}});
    dev->call({{"id", "r2"}, {"command", "Run"}});
    // What the command started in a session of its own ends with it.
    const auto escaped = work / "escaped-pid";
    dev->call({{"id", "r3"},
               {"command", "run"},
               {"input", {{"command", "setsid sh -c 'echo $$ > " + escaped.string() + "; exec sleep 303' & sleep 5"}}},
               {"timeoutSeconds", 3}});
    dev->call({{"id", "s1"}, {"command", "screenshot"}});
    ASSERT_TRUE(dev->wait_until([&] {
        return !dev->results("r1").empty() && !dev->results("r2").empty() && !dev->results("r3").empty() &&
               !dev->results("s1").empty();
    }));
    EXPECT_EQ(dev->results("r1").front()["error"], "run needs input.command");
    EXPECT_EQ(dev->results("r2").front()["error"], "this computer does not run Run");
    EXPECT_EQ(dev->results("r3").front()["error"],
              "timed out after 3 seconds; the command and what it started were ended");
    EXPECT_FALSE(dev->results("r3").front().contains("exit"));
    EXPECT_TRUE(process_gone(read_pid(escaped)));
    EXPECT_EQ(dev->results("s1").front()["error"], "Tulv has no screen recording permission on this computer");
    EXPECT_FALSE(dev->results("s1").front().contains("image"));

    screen_granted = true;
    dev->call({{"id", "s2"}, {"command", "screenshot"}});
    ASSERT_TRUE(dev->wait_until([&] { return !dev->results("s2").empty(); }));
    EXPECT_EQ(dev->results("s2").front()["image"], "data:image/jpeg;base64,/9j/");
}

// A snapshot that throws is a failed call, handed in with its words; it
// does not take the program down with the pool thread it ran on.
TEST_F(ComputerWork, AScreenshotThatThrowsIsHandedInAsItsFailure) {
    screen_granted = true;
    snapshot_throws = true;
    start_calls();
    ASSERT_TRUE(dev->wait_until([&] { return dev->stream_connections() == 1; }));
    dev->call({{"id", "s1"}, {"command", "screenshot"}});
    ASSERT_TRUE(dev->wait_until([&] { return !dev->results("s1").empty(); }));
    EXPECT_EQ(dev->results("s1").front()["error"], "the picture did not fit in memory");
    EXPECT_FALSE(dev->results("s1").front().contains("image"));
}

// The program gives up on a stream silent for its keep-alive limit; the
// service's comments come far more often, so one connection lasts past two
// of those limits and a call sent then reaches it and runs.
TEST_F(ComputerWork, KeepAlivesHoldTheStreamPastTwoSilenceLimitsAndALateCallRuns) {
    dev = std::make_unique<testing::DevComputer>(testing::add_computer_endpoints(*service, {.keep_alive_every = 50ms}));
    host->times.keep_alive = 3s;
    start_calls();
    ASSERT_TRUE(dev->wait_until([&] { return dev->stream_connections() == 1; }));
    // Each comment follows 50 ms of quiet: 130 of them span more than 6 s.
    ASSERT_TRUE(dev->wait_until([&] { return dev->keep_alives() >= 130; }));
    EXPECT_EQ(dev->stream_connections(), 1u);
    EXPECT_EQ(dev->open_streams(), 1u);

    screen_granted = true;
    dev->call({{"id", "late"}, {"command", "screenshot"}});
    ASSERT_TRUE(dev->wait_until([&] { return !dev->results("late").empty(); }));
    EXPECT_EQ(dev->results("late").front()["image"], "data:image/jpeg;base64,/9j/");
    EXPECT_EQ(dev->stream_connections(), 1u);
}

// Until the player switches computer work on, a shell call and a run are
// refused while the beat goes on offering the agents; once on, a call's
// shell sees none of the credentials the program's environment holds.
TEST_F(ComputerWork, ShellWorkWaitsForThePlayersSwitch) {
    allow_computer_work(false);
    host->env.entries.insert(host->env.entries.end(),
                             {"DATABASE_URL=postgres://app:hunter2@db/app", "GITHUB_PAT=ghp_1",
                              "HTTPS_PROXY=http://p:pw@proxy:3128", "MYSQL_PWD=2", "NPM_AUTH=3", "MY_CREDENTIALS=4",
                              "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1/bus", "LANG=C.UTF-8"});
    start_calls();
    start_beat();
    ASSERT_TRUE(dev->wait_until([&] { return dev->stream_connections() == 1 && !dev->beats().empty(); }));
    EXPECT_FALSE(dev->beats().front()["agents"].empty());
    dev->call({{"id", "env-1"}, {"command", "run"}, {"input", {{"command", "env"}}}});
    dev->assign({{"id", "run-off"}, {"attempt", 1}, {"prompt", "echo ran"}, {"agent", "shell"}});
    host->computer.wake_beat();
    ASSERT_TRUE(dev->wait_until([&] { return !dev->results("env-1").empty() && final_report("run-off"); }));
    EXPECT_EQ(dev->results("env-1").front()["error"], kNoComputerConsent);
    EXPECT_FALSE(dev->results("env-1").front().contains("stdout"));
    EXPECT_EQ((*final_report("run-off"))["error"], kNoComputerConsent);
    EXPECT_EQ(dev->output("run-off"), "");

    allow_computer_work(true);
    dev->call({{"id", "env-2"}, {"command", "run"}, {"input", {{"command", "env | sort"}}}});
    ASSERT_TRUE(dev->wait_until([&] { return !dev->results("env-2").empty(); }));
    const auto shown = dev->results("env-2").front()["stdout"].get<std::string>();
    EXPECT_NE(shown.find("HOME=" + (work / "home").string()), std::string::npos) << shown;
    EXPECT_NE(shown.find("LANG=C.UTF-8"), std::string::npos) << shown;
    for (const auto* secret : {"hunter2", "ghp_1", "pw@", "MYSQL_PWD", "NPM_AUTH", "MY_CREDENTIALS", "DBUS_SESSION"})
        EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in " << shown;
}

TEST_F(ComputerWork, SigningOutEndsRunningCallsWithoutAHandIn) {
    start_calls();
    ASSERT_TRUE(dev->wait_until([&] { return dev->stream_connections() == 1; }));
    // The shell and a grandchild it started: the whole group ends.
    const auto pid_file = work / "call-pid";
    const auto child_file = work / "call-child";
    dev->call({{"id", "long"},
               {"command", "run"},
               {"input", {{"command", "sleep 60 & echo $! > " + child_file.string() + "; echo $$ > " +
                                          pid_file.string() + "; wait"}}},
               {"timeoutSeconds", 120}});
    ASSERT_TRUE(dev->wait_until([&] {
        auto calls = host->computer.calls.lock();
        return calls && (**calls).contains("long") && (**calls).at("long") != nullptr &&
               !testing::read_text(pid_file).empty() && !testing::read_text(child_file).empty();
    }));
    const pid_t shell = read_pid(pid_file);
    const pid_t grandchild = read_pid(child_file);
    const auto signed_out = std::chrono::steady_clock::now();
    signed_in_flag = false;
    ASSERT_TRUE(program->pump_until_ended({"computer-call-long"}, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - signed_out, 2s);
    EXPECT_TRUE(process_gone(shell));
    EXPECT_TRUE(process_gone(grandchild));
    EXPECT_TRUE(dev->results("long").empty());
}

// The built-in agent end to end: a plug-in added in the game window is
// probed against the MCP server on the protocol's own SDK and offered with
// the beat; a "tulv" run installs the stand-in runtime from the service,
// hands it that plug-in, reports its transcript every 2 s and hands it in; a
// second run is stopped by the gateway, cancelled, and its agent ended 2 s
// later.
TEST_F(ComputerWork, TheBuiltInAgentTakesThePlugInAndAGatewayStopEndsIt) {
    ASSERT_TRUE(testing::publish_dev_agent_runtime(*components, work / "agent-archive"));
    host->times.report_every = 2s;

    const json plugin{{"name", "paged"}, {"command", "node"},
                      {"args", {std::string(TULV_TEST_MCP_DIR) + "/fake_mcp_server.mjs", "pages"}}};
    EXPECT_EQ(program->invoke("game", "plugins_add", json{{"plugins", json::array({plugin})}}), "ok null");
    start_beat();
    ASSERT_TRUE(dev->wait_until([&] {
        return beat_shows([](const json& b) { return b["plugins"].size() == 1 && b["plugins"][0]["tools"].size() == 5; });
    })) << (dev->beats().empty() ? "no beat" : dev->beats().back()["plugins"].dump());
    EXPECT_EQ(dev->beats().back()["plugins"][0]["name"], "paged");

    dev->assign({{"id", "agent-1"}, {"attempt", 1}, {"title", "Say hello"}, {"prompt", "hello"}, {"agent", "tulv"},
                 {"token", "model-token-1"}});
    host->computer.wake_beat();
    ASSERT_TRUE(dev->wait_until([&] { return final_report("agent-1").has_value(); }, 60s));
    EXPECT_EQ((*final_report("agent-1"))["exit"], 0);
    EXPECT_EQ((*final_report("agent-1"))["error"], "");
    const auto output = dev->output("agent-1");
    EXPECT_NE(output.find(R"("stopReason":"end_turn")"), std::string::npos) << output;
    EXPECT_EQ(output.find("model-token-1"), std::string::npos);

    const auto agent_home = host->data_dir / "work/app/vuravirode/home";
    std::optional<json> session;
    for (const auto& line : testing::read_lines(agent_home / "received.jsonl"))
        if (auto message = json::parse(line); message.value("method", "") == "session/new") session = message;
    ASSERT_TRUE(session);
    EXPECT_EQ((*session)["params"]["mcpServers"],
              json::parse(R"([{"args":[")" + std::string(TULV_TEST_MCP_DIR) +
                          R"(/fake_mcp_server.mjs","pages"],"command":"/usr/bin/node","env":[],"name":"paged"}])"));
    EXPECT_EQ(json::parse(testing::read_text(agent_home / "start.json"))["token"], "model-token-1");
    // The run is over once the computer is free again; its folder is gone
    // by then.
    const auto free = [&] {
        auto current = host->computer.current.lock();
        return current && !**current;
    };
    ASSERT_TRUE(dev->wait_until(free));
    EXPECT_FALSE(fs::exists(host->data_dir / "work/app/vuravirode/runs/agent-1"));

    // The stop: the gateway answers the report that shows the agent at work.
    dev->assign({{"id", "agent-2"}, {"attempt", 1}, {"title", "Work on"}, {"prompt", "stubborn"}, {"agent", "tulv"},
                 {"token", "model-token-2"}});
    host->computer.wake_beat();
    ASSERT_TRUE(dev->wait_until([&] { return dev->output("agent-2").find("tool_call") != std::string::npos; }, 60s));
    const auto pid = json::parse(testing::read_text(agent_home / "start.json"))["pid"].get<int>();
    dev->stop_run("agent-2");
    ASSERT_TRUE(dev->wait_until([&] { return fs::exists(agent_home / "cancelled"); }));
    const auto cancelled = std::chrono::steady_clock::now();
    EXPECT_FALSE(process_gone(pid));
    ASSERT_TRUE(dev->wait_until([&] { return final_report("agent-2").has_value(); }, 30s));
    EXPECT_GE(std::chrono::steady_clock::now() - cancelled, 1s);
    EXPECT_TRUE(process_gone(pid));
    EXPECT_EQ((*final_report("agent-2"))["exit"], 128 + SIGKILL);
    EXPECT_NE(dev->output("agent-2").find(R"("method":"session/cancel")"), std::string::npos);
    // Reports went out every 2 s while the agent worked.
    EXPECT_GE(dev->reports("agent-2").size(), 3u);
}

}  // namespace
}  // namespace tulv::agent
