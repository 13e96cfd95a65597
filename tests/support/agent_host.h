// The computer host of the built-in agent's tests: the stand-in runtime
// (support/dev_agent_runtime.h, a real Node process speaking ACP) laid out
// in a temporary folder, real child processes, and a gateway kept in this
// process that answers run reports as the service does (output kept by
// offset; a stop asked once the output holds a text; a refusal). The
// session's deadlines go through an injected sleep: the readiness limit
// passes at once when the test says so, the grace after a cancel once the
// agent noted the cancel, a limit the test holds when it lets it pass,
// anything else after an hour; each limit is noted when the session sets
// it. Header-only; the test's thread waits for runs.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/agent_package.h"
#include "agent/computer.h"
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

// Public, so that a table of cases can set a fixture up in its own way.
class AgentHostTest : public ::testing::Test {
public:
    using Clock = agent::Clock;

    void SetUp() override {
        ASSERT_TRUE(write_dev_agent_runtime(dir / "runtime"));
        package = agent::package_in(dir / "runtime").value();
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(folder);

        host->blocking = runtime.blocking_executor();
        host->spawner = os::posix_spawner(runtime.executor());
        host->times.report_every = std::chrono::milliseconds(50);
        host->times.hand_in_pause = std::chrono::milliseconds(5);
        host->device_id = []() -> Result<std::string> { return std::string("device-1"); };
        host->call = [gateway = gateway](net::Method, std::string, std::optional<nlohmann::json> body) {
            return RunGateway::answer_task(gateway, std::move(body));
        };
        host->log = [this](log::LogLevel, std::string_view event, const nlohmann::json& data) {
            std::lock_guard lock(mutex);
            logged.push_back(nlohmann::json{{"event", event}, {"data", data}});
        };
        host->deadline_sleep = [this](Clock::duration limit) {
            std::lock_guard lock(mutex);
            deadlines.push_back(limit);
            deadline_set.notify_all();
            return deadline(this, limit);
        };
        set_mode("chunks");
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
    agent::HostPtr host = std::make_shared<agent::ComputerHost>(computer);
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
