// The computer host of the built-in agent's tests: the stand-in runtime
// (support/dev_agent_runtime.h, a real Node process speaking ACP) laid out
// in a temporary folder, real child processes, and a gateway kept in this
// process that answers run reports as the service does (output kept by
// offset; a stop asked once the output holds a text; a refusal). The
// session's deadlines go through the fake's sleep: the readiness limit
// passes at once when the test says so, the grace after a cancel once the
// agent noted the cancel, a limit the test holds when it lets it pass,
// anything else after an hour; each limit is noted when the session sets
// it. Header-only; the test's thread waits for runs.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/agent_package.h"
#include "agent/computer.h"
#include "agent/computer_roles.h"
#include "base/runtime.h"
#include "base/wake.h"
#include "os/child_process.h"
#include "support/dev_agent_runtime.h"
#include "support/test_helpers.h"

namespace tulv::testing {

struct RunGateway {
    std::mutex mutex;
    std::string output;
    std::vector<nlohmann::json> reports;
    // Asks for a stop once the kept output holds this.
    std::string stop_when;
    std::optional<std::string> refusal;
    std::condition_variable reported;

    net::service_call::ServiceOutcome answer(const nlohmann::json& body) {
        using net::service_call::ServiceError;
        using net::service_call::ServiceFailure;
        std::lock_guard lock(mutex);
        reports.push_back(body);
        if (refusal) return std::unexpected(ServiceFailure{{}, ServiceError::rejected, *refusal});
        output.resize(body["offset"].get<std::size_t>());
        output += body["output"].get<std::string>();
        const bool stop = !stop_when.empty() && output.find(stop_when) != std::string::npos;
        reported.notify_all();
        return nlohmann::json{{"offset", output.size()}, {"stop", stop}};
    }
    // Whether the kept output came to hold `text` within the limit.
    bool wait_for_output(std::string_view text, std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return reported.wait_for(lock, limit, [&] { return output.find(text) != std::string::npos; });
    }
    nlohmann::json final_report() {
        std::lock_guard lock(mutex);
        return reports.empty() ? nlohmann::json() : reports.back();
    }
    // The kept output's lines, parsed.
    std::vector<nlohmann::json> lines() {
        std::vector<nlohmann::json> out;
        std::lock_guard lock(mutex);
        std::string_view text = output;
        while (!text.empty()) {
            const auto lf = text.find('\n');
            out.push_back(nlohmann::json::parse(text.substr(0, lf)));
            text.remove_prefix(lf + 1);
        }
        return out;
    }

    static Task<net::service_call::ServiceOutcome> answer_task(std::shared_ptr<RunGateway> gateway,
                                                               std::optional<nlohmann::json> body) {
        co_return gateway->answer(*body);
    }
};

// Every role of the computer work with what a host without it did: nothing
// offered, allowed, installed or reached; the program's own waits. A test
// overrides what it uses.
class FakeComputerRoles : public agent::ComputerService,
                          public agent::ComputerPlayer,
                          public agent::AgentRuntime,
                          public agent::PluginOffers,
                          public agent::ComputerLog,
                          public agent::ComputerWaits {
public:
    using Clock = agent::Clock;

    Result<std::string> device_id() override { return fail(std::string("no device")); }
    Task<net::service_call::ServiceOutcome> call(net::Method, std::string, std::optional<nlohmann::json>) override {
        co_return std::unexpected(net::service_call::ServiceFailure{
            {}, net::service_call::ServiceError::unreachable, std::string("no service")});
    }
    std::optional<agent::CallsConnection> calls_connection() override { return std::nullopt; }
    Task<net::Outcome<net::Response>> send(net::Method, std::string, std::string, std::optional<std::string>,
                                           std::optional<std::chrono::milliseconds>) override {
        co_return std::unexpected(net::TransportFailure{{}, net::TransportError::other, std::string("no service")});
    }
    Result<std::optional<std::string>> service_url() override { return std::optional<std::string>(); }

    std::vector<std::string> computer_agents() override { return {}; }
    Task<bool> computer_allowed() override { co_return false; }
    Task<bool> screen_granted() override { co_return false; }
    Result<std::pair<std::string, std::uint64_t>> take_screenshot() override {
        return fail(std::string("no display"));
    }
    Result<std::filesystem::path> documents() override { return fail(std::string("no documents")); }

    std::optional<std::string> runtime_version() override { return std::nullopt; }
    std::optional<std::filesystem::path> runtime_folder() override { return std::nullopt; }
    Task<Result<std::filesystem::path>> install_runtime() override { co_return fail(std::string("no installer")); }

    Task<std::vector<agent::McpServer>> mcp_servers(Clock::duration, agent::Environment) override {
        co_return std::vector<agent::McpServer>{};
    }
    std::vector<nlohmann::json> plugin_entries() override { return {}; }

    void log(log::LogLevel, std::string_view, const nlohmann::json&) override {}

    Task<WaitEnd> beat_wait(SinglePermit& wake, Clock::duration limit) override {
        return real_waits.beat_wait(wake, limit);
    }
    Task<void> deadline_sleep(Clock::duration limit) override { return real_waits.deadline_sleep(limit); }

private:
    agent::RealWaits real_waits;
};

class AgentHostTest;

// The built-in agent's roles: the fixture's device, gateway, log and
// deadlines.
class AgentHostRoles : public FakeComputerRoles {
public:
    explicit AgentHostRoles(AgentHostTest& test) : m_test(test) {}

    Result<std::string> device_id() override { return std::string("device-1"); }
    Task<net::service_call::ServiceOutcome> call(net::Method, std::string, std::optional<nlohmann::json> body) override;
    void log(log::LogLevel, std::string_view event, const nlohmann::json& data) override;
    Task<void> deadline_sleep(Clock::duration limit) override;

protected:
    AgentHostTest& m_test;
};

// Public, so that a table of cases can set a fixture up in its own way.
class AgentHostTest : public ::testing::Test {
public:
    using Clock = agent::Clock;

    void SetUp() override {
        host = std::make_shared<agent::ComputerHost>(computer, roles());
        ASSERT_TRUE(write_dev_agent_runtime(dir / "runtime"));
        package = agent::package_in(dir / "runtime").value();
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(folder);

        host->blocking = runtime.blocking_executor();
        host->spawner = os::posix_spawner(runtime.executor());
        host->times.report_every = std::chrono::milliseconds(50);
        host->times.hand_in_pause = std::chrono::milliseconds(5);
        set_mode("chunks");
    }

    // The roles the host is made with; a fixture that needs more gives its own.
    virtual std::shared_ptr<AgentHostRoles> roles() { return std::make_shared<AgentHostRoles>(*this); }

    void note_logged(std::string_view event, const nlohmann::json& data) {
        std::lock_guard lock(mutex);
        logged.push_back(nlohmann::json{{"event", event}, {"data", data}});
    }
    Task<void> note_deadline(Clock::duration limit) {
        {
            std::lock_guard lock(mutex);
            deadlines.push_back(limit);
            deadline_set.notify_all();
        }
        return deadline(this, limit);
    }

    static Task<void> deadline(AgentHostTest* test, Clock::duration limit) {
        if (test->held == limit) {
            co_await test->release.wait(std::chrono::hours(1));
            co_return;
        }
        if (limit == test->host->times.ready_limit && test->ready_passes) co_return;
        if (limit == test->host->times.cancel_grace) {
            while (!std::filesystem::exists(test->home / "cancelled"))
                co_await sleep_for(std::chrono::milliseconds(10));
            co_return;
        }
        co_await sleep_for(std::chrono::hours(1));
    }

    // The environment the program runs in: a PATH with a relative entry, a
    // key no child may see, the agent's mode and what the test adds.
    void set_mode(const std::string& mode) {
        host->env = agent::Environment{{"PATH=/usr/bin:relative::/bin", "HOME=" + home.string(),
                                        "FAKE_ACP_MODE=" + mode, "MY_API_KEY=not-for-children",
                                        "TULV_RUN_TOKEN=inherited"}};
        host->env.entries.insert(host->env.entries.end(), extra_env.begin(), extra_env.end());
    }
    std::vector<std::string> extra_env;

    // Runs the task on the runtime and waits for its closing text.
    std::string wait_for(Task<std::string> task) { return begin(std::move(task)).get(); }
    std::future<std::string> begin(Task<std::string> task) {
        return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
    }

    // Whether the session set a deadline of this length within the limit.
    bool wait_for_deadline(Clock::duration limit, std::chrono::seconds within) {
        std::unique_lock lock(mutex);
        return deadline_set.wait_for(lock, within, [&] {
            return std::find(deadlines.begin(), deadlines.end(), limit) != deadlines.end();
        });
    }

    // What the agent was started with (discarded while it is not written
    // whole), and the messages it read, in order.
    nlohmann::json started() const { return nlohmann::json::parse(read_text(home / "start.json"), nullptr, false); }
    std::vector<nlohmann::json> received() const {
        std::vector<nlohmann::json> out;
        for (const auto& line : read_lines(home / "received.jsonl")) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    std::size_t logged_count(std::string_view event) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count_if(logged.begin(), logged.end(),
                                                       [&](const nlohmann::json& e) { return e["event"] == event; }));
    }

    TempDir dir;
    std::filesystem::path home = dir / "home";
    std::filesystem::path folder = dir / "task";
    agent::AgentPackage package;
    Runtime runtime{2, 2};
    agent::Computer computer;
    agent::HostPtr host;
    std::shared_ptr<RunGateway> gateway = std::make_shared<RunGateway>();
    bool ready_passes = false;
    // A limit that passes only once the test signals `release`.
    std::optional<Clock::duration> held;
    SinglePermit release;
    std::condition_variable deadline_set;
    std::mutex mutex;
    std::vector<nlohmann::json> logged;
    std::vector<Clock::duration> deadlines;
};

inline Task<net::service_call::ServiceOutcome> AgentHostRoles::call(net::Method, std::string,
                                                                    std::optional<nlohmann::json> body) {
    return RunGateway::answer_task(m_test.gateway, std::move(body));
}
inline void AgentHostRoles::log(log::LogLevel, std::string_view event, const nlohmann::json& data) {
    m_test.note_logged(event, data);
}
inline Task<void> AgentHostRoles::deadline_sleep(Clock::duration limit) { return m_test.note_deadline(limit); }

// The first message that matches; none.
inline const nlohmann::json* find_message(const std::vector<nlohmann::json>& lines,
                                          const std::function<bool(const nlohmann::json&)>& match) {
    for (const auto& line : lines)
        if (match(line)) return &line;
    return nullptr;
}

inline std::function<bool(const nlohmann::json&)> method_is(std::string method) {
    return [method = std::move(method)](const nlohmann::json& m) { return m.value("method", "") == method; };
}

}  // namespace tulv::testing
