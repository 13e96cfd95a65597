#include "agent/detection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "os/child_process.h"
#include "support/fake_http_run.h"
#include "support/test_helpers.h"

namespace tulv::agent {
namespace {

namespace fs = std::filesystem;
using testing::run_task;
using testing::task_context;

TEST(AgentVersion, TakesTheFirstWordThatBeginsWithADigit) {
    struct Case {
        std::string_view output;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"2.0.14 (Claude Code)\n", "2.0.14"},
        {"codex-cli 0.46.0", "0.46.0"},
        {"tool\u30001.2,\n", "1.2,"},
        {"v1.2 and v3", std::nullopt},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        {"(1.0)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(version_word(c.output), c.want);
    }
}

// The windows get each record's fields in their declared order.
TEST(AgentList, WritesTheFieldsInOrder) {
    const std::vector<Detected> records = {{AgentKind::tulv, true, "1.2.0", true},
                                           {AgentKind::qwen, false, std::nullopt, false}};
    EXPECT_EQ(write_detected_list(records),
              R"([{"kind":"tulv","installed":true,"version":"1.2.0","ready":true},)"
              R"({"kind":"qwen","installed":false,"version":null,"ready":false}])");
    EXPECT_EQ(write_detected_list({}), "[]");
}

TEST(AgentSignIn, ReadsEachToolsOwnForm) {
    struct Case {
        std::string_view text;
        bool want;
    };
    const Case claude[] = {
        {R"( {"loggedIn": true} )", true},
        {R"({"loggedIn": "true"})", false},
        {R"({"loggedIn": 1})", false},
        {R"({"loggedIn": false})", false},
        {R"({})", false},
        {R"(Logged in as someone)", false},
        {R"({"loggedIn": true} trailing)", false},
        {R"({"loggedIn": false, "loggedIn": true})", true},
        {R"([true])", false},
    };
    for (const auto& c : claude) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(claude_logged_in(c.text), c.want);
    }
    const Case qwen[] = {
        {R"({"security":{"auth":{"selectedType":"openai"}}})", true},
        {R"({"security":{"auth":{"selectedType":""}}})", false},
        {R"({"security":{"auth":{"selectedType":3}}})", false},
        {R"({"selectedType":"openai"})", false},
        {R"({"security":{"auth":"selectedType"}})", false},
        {"// comment\n{\"security\":{\"auth\":{\"selectedType\":\"qwen\"}}}", true},
        {"not json at all", false},
        {R"(["selectedType"])", false},
        {R"({"security":{"auth":{"selectedType":""},"auth":{"selectedType":"qwen"}}})", true},
    };
    for (const auto& c : qwen) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qwen_settings_signed_in(c.text), c.want);
    }
}

TEST(AgentDetection, FindsAndProbesTheToolsOnPath) {
    testing::TempDir dir;
    const auto home = dir.path() / "home";
    const auto empty = dir.path() / "empty";
    const auto bin = dir.path() / "bin";
    fs::create_directories(empty);
    testing::write_script(bin / "claude",
               "case \"$1\" in --version) echo '2.0.14 (Claude Code)';; "
               "auth) echo '{\"loggedIn\": true}'; exit 1;; esac\n");
    testing::write_script(bin / "codex", "case \"$1\" in --version) echo 'codex-cli 0.46.0';; login) exit 0;; esac\n");
    // Qwen Code only in its own folder under the data home, not on PATH.
    testing::write_script(home / ".local/share/qwen-code/bin/qwen", "echo v1.2\n");
    testing::write_file(home / ".qwen/settings.json", "// not JSON\n\"selectedType\": \"qwen-oauth\"\n");

    auto spawner = os::posix_spawner(task_context().get_executor());
    DetectHost host{*spawner,
                    Environment{{"PATH=relative:" + empty.string() + ":" + bin.string(), "HOME=" + home.string()}},
                    std::optional<std::string>("1.2.3")};
    const auto found = run_task(detect_agents(host));
    EXPECT_EQ(found, (std::vector<Detected>{{AgentKind::tulv, true, "1.2.3", true},
                                            {AgentKind::claude, true, "2.0.14", true},
                                            {AgentKind::codex, true, "0.46.0", true},
                                            {AgentKind::qwen, true, std::nullopt, true}}));

    // Nothing installed: the runtime still counts as ready, the tools do not.
    DetectHost bare{*spawner, Environment{{"PATH=" + empty.string(), "HOME=" + empty.string()}}, {}};
    EXPECT_EQ(run_task(detect_agents(bare)), (std::vector<Detected>{{AgentKind::tulv, false, std::nullopt, true},
                                                                  {AgentKind::claude, false, std::nullopt, false},
                                                                  {AgentKind::codex, false, std::nullopt, false},
                                                                  {AgentKind::qwen, false, std::nullopt, false}}));
}

TEST(AgentDetection, AProbeThatHangsIsEndedAtItsLimit) {
    testing::TempDir dir;
    const auto bin = dir.path() / "bin";
    // The version probe never ends; the sign-in check fails.
    testing::write_script(bin / "codex", "case \"$1\" in --version) exec sleep 60;; login) exit 3;; esac\n");
    auto spawner = os::posix_spawner(task_context().get_executor());
    DetectHost host{*spawner, Environment{{"PATH=" + bin.string(), "HOME=" + dir.path().string()}}, {},
                    std::chrono::milliseconds(300)};
    const auto found = run_task(detect_agents(host));
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[2], (Detected{AgentKind::codex, true, std::nullopt, false}));
}

}  // namespace
}  // namespace tulv::agent
