#include "agent/builtin_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "agent/beat.h"
#include "support/agent_host.h"

namespace tulv::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

TEST(BuiltinRunChecks, RunIdsNameAFolder) {
    for (const auto* id : {"run-42_a", "A", "0190a5b2"}) EXPECT_TRUE(is_run_folder_name(id)) << id;
    for (const auto* id : {"../x", "a b", "café", "", "a/b", "."}) EXPECT_FALSE(is_run_folder_name(id)) << id;
}

TEST(BuiltinRunChecks, EveryPlaceholderGetsTheModelAddress) {
    struct Case {
        std::string patch;
        std::string gateway;
        std::string want;
    };
    const Case cases[] = {
        {"a: {{MODEL_BASE_URL}}\nb: {{MODEL_BASE_URL}}\n", "https://gw", "a: https://gw/api/workspace/model\nb: https://gw/api/workspace/model\n"},
        {"{{MODEL_BASE_URL}}", "http://h:1/", "http://h:1//api/workspace/model"},
        {"{{MODEL_BASE_URL}", "x", "{{MODEL_BASE_URL}"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill_patch(c.patch, c.gateway), c.want) << c.patch;
}

class BuiltinRun;

// Beside the fixture's gateway: its Documents, runtime, installer, model
// address and plug-ins.
class BuiltinRoles final : public testing::AgentHostRoles {
public:
    BuiltinRoles(testing::AgentHostTest& base, BuiltinRun& test) : AgentHostRoles(base), m_run(test) {}

    Result<fs::path> documents() override;
    std::optional<fs::path> runtime_folder() override;
    Task<Result<fs::path>> install_runtime() override;
    Result<std::optional<std::string>> service_url() override;
    Task<std::vector<McpServer>> mcp_servers(Clock::duration limit, Environment) override;

private:
    BuiltinRun& m_run;
};

class BuiltinRun : public testing::AgentHostTest {
public:
    void SetUp() override {
        AgentHostTest::SetUp();
        host->data_dir = dir / "data";
        // Where the run's preparation puts the agent's home.
        home = dir / "data" / kRuntimeFolder / "home";
    }
    std::shared_ptr<testing::AgentHostRoles> roles() override { return std::make_shared<BuiltinRoles>(*this, *this); }

    static Task<Result<fs::path>> install(BuiltinRun* test) {
        ++test->installs;
        co_return test->install_outcome;
    }
    static Task<std::vector<McpServer>> servers() {
        co_return std::vector<McpServer>{McpServer{"tools", "/usr/bin/true", {}, {{"B", "2"}, {"A", "1"}}}};
    }

    std::string run(std::string id, std::optional<std::string> token = "tok-9") {
        Assigned assigned{std::move(id), 1, "Fix it", std::nullopt, "say hello", std::nullopt, "tulv", std::move(token)};
        return wait_for(builtin_agent_run(host, std::move(assigned)));
    }
    fs::path run_folder(const std::string& id) const { return dir / "data" / kRunsFolder / id; }

    bool installed = true;
    Result<fs::path> install_outcome = fail("网络不通");
    int installs = 0;
    Result<std::optional<std::string>> gateway_url = std::optional<std::string>("http://127.0.0.1:9/");
    Clock::duration plugin_wait{};
};

Result<fs::path> BuiltinRoles::documents() { return m_run.dir / "Documents"; }
std::optional<fs::path> BuiltinRoles::runtime_folder() {
    if (!m_run.installed) return std::nullopt;
    return m_run.dir / "runtime";
}
Task<Result<fs::path>> BuiltinRoles::install_runtime() { return BuiltinRun::install(&m_run); }
Result<std::optional<std::string>> BuiltinRoles::service_url() { return m_run.gateway_url; }
Task<std::vector<McpServer>> BuiltinRoles::mcp_servers(Clock::duration limit, Environment) {
    m_run.plugin_wait = limit;
    return BuiltinRun::servers();
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST_F(BuiltinRun, PreparesTheRunsFoldersAndRemovesItsOwnAfterwards) {
    EXPECT_EQ(run("run-7"), "exit 0");
    const auto start = started();
    const auto patch = run_folder("run-7") / "patch.yml";
    EXPECT_EQ(start["args"].back(), patch.string());
    EXPECT_EQ(start["patch"], "model:\n  base_url: http://127.0.0.1:9//api/workspace/model\n"
                              "  fallback: \"http://127.0.0.1:9//api/workspace/model\"\n");
    EXPECT_EQ(start["token"], "tok-9");
    EXPECT_EQ(start["cwd"], (fs::canonical(dir / "Documents") / "Tulv" / "Fix it").string());
    EXPECT_EQ(plugin_wait, Clock::duration(20s));
    const auto messages = received();
    const auto* asked = testing::find_message(messages, testing::method_is("session/new"));
    ASSERT_TRUE(asked);
    EXPECT_EQ((*asked)["params"]["mcpServers"][0]["env"], json::parse(R"([{"name":"A","value":"1"},{"name":"B","value":"2"}])"));

    EXPECT_FALSE(fs::exists(run_folder("run-7")));
    const auto runtime = dir / "data" / kRuntimeFolder;
    EXPECT_EQ(mode_of(runtime), 0700u);
    EXPECT_EQ(mode_of(runtime / "runs"), 0700u);
    EXPECT_EQ(mode_of(runtime / "home"), 0700u);
    EXPECT_EQ(installs, 0);
    // The same id again finds no folder left and makes it afresh.
    EXPECT_EQ(run("run-7"), "exit 0");
}

TEST_F(BuiltinRun, FailsWithItsTextAndLeavesNoRunFolder) {
    struct Case {
        std::string name;
        std::string id;
        std::optional<std::string> token;
        std::function<void(BuiltinRun&)> setup;
        std::string want;
        int want_installs;
    };
    const Case cases[] = {
        {"id", "../x", "t", nullptr, "the run id is not valid", 0},
        {"no token", "r1", std::nullopt, [](BuiltinRun& t) { t.installed = false; }, "the run came without a model token", 0},
        {"empty token", "r1", "", [](BuiltinRun& t) { t.installed = false; }, "the run came without a model token", 0},
        {"download", "r1", "t", [](BuiltinRun& t) { t.installed = false; }, "the vuravirode could not be downloaded: 网络不通", 1},
        {"incomplete", "r1", "t",
         [](BuiltinRun& t) {
             t.installed = false;
             t.install_outcome = t.dir / "Documents";
         },
         "the vuravirode package is incomplete", 1},
        {"no gateway", "r1", "t", [](BuiltinRun& t) { t.gateway_url = std::optional<std::string>(); },
         "the gateway address is not configured", 0},
        {"gateway unreadable", "r1", "t", [](BuiltinRun& t) { t.gateway_url = fail("未配置账号服务。"); }, "未配置账号服务。", 0},
        {"no placeholder", "r1", "t", [](BuiltinRun& t) { testing::write_file(t.dir / "runtime" / "patch.yml", "model: x\n"); },
         "the vuravirode patch has no place for the model address", 0},
        {"patch not written", "r1", "t",
         [](BuiltinRun& t) { fs::create_directories(t.run_folder("r1") / "patch.yml" / "in-the-way"); },
         "the run patch could not be written: ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installed = true;
        installs = 0;
        install_outcome = fail("网络不通");
        gateway_url = std::optional<std::string>("http://127.0.0.1:9/");
        testing::write_file(dir / "runtime" / "patch.yml", std::string(testing::kDevAgentPatch));
        if (c.setup) c.setup(*this);
        const auto closing = run(c.id, c.token);
        EXPECT_TRUE(closing.starts_with(c.want)) << closing;
        EXPECT_EQ(gateway->final_report()["exit"], -1);
        EXPECT_EQ(gateway->final_report()["error"], closing);
        EXPECT_EQ(installs, c.want_installs);
        EXPECT_FALSE(fs::exists(run_folder("r1")));
    }
}

}  // namespace
}  // namespace tulv::agent
