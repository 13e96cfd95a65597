// The computer work in the real program, signed in against the development
// service as a player would be (support/pet_program.h): the service hands it
// a shell run with its first beat and sends calls down the calls stream, as
// the control routes let a newcomer on `scripts/run` do with curl. The run's
// output and exit code arrive; a `run` call answers with the command's
// output, and none while computer work is switched off; a screenshot call is
// refused until the player's consent is on record, then carries a picture of
// the display; and a program killed outright leaves nothing of a running
// call behind: its shell, a grandchild in its group, nor one that went off
// into a session of its own.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "shell/private_display.h"
#include "support/pet_program.h"
#include "support/test_helpers.h"
#include "voice/permissions.h"

namespace tulv::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::optional<json> final_report(const DevComputer& dev, const std::string& id) {
    for (const auto& report : dev.reports(id))
        if (!report["exit"].is_null()) return report;
    return std::nullopt;
}

TEST(ComputerReal, RunsTheGatewaysShellRunAndCallsAndAKilledProgramLeavesNothingOfThem) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs one)";
    // The sign-in types into the login window: on the display the other
    // tests share, a window of one running beside could take the keys.
    ASSERT_TRUE(use_own_display()) << "Xvfb did not start";
    auto program = PetProgram::create().value();
    auto& dev = program->computer();
    // The player's switch on the her page, on from the start here: their
    // account made at the service first, so that its id is known.
    (void)program->accounts().open_session(kDevReadyPlayer);
    const std::string player = program->accounts().account_id(kDevReadyPlayer);
    ASSERT_TRUE(voice::record_computer_consent(program->data_root(), player, true));
    dev.assign({{"id", "run-1"}, {"attempt", 2}, {"prompt", "echo from $(uname -s); exit 7"}, {"agent", "shell"}});
    const auto started = program->start();
    ASSERT_TRUE(started) << started.error();

    ASSERT_TRUE(dev.wait_until([&] { return final_report(dev, "run-1").has_value(); }, 60s)) << program->events();
    EXPECT_EQ(dev.output("run-1"), "from Linux\n");
    EXPECT_EQ((*final_report(dev, "run-1"))["exit"], 7);
    EXPECT_EQ((*final_report(dev, "run-1"))["attempt"], 2);
    EXPECT_EQ(dev.beats().front()["commands"], json::array({"run", "screenshot"}));

    ASSERT_TRUE(dev.wait_until([&] { return dev.stream_connections() >= 1; }, 60s)) << program->events();
    // Switched off, a call is refused.
    ASSERT_TRUE(voice::record_computer_consent(program->data_root(), player, false));
    dev.call({{"id", "c0"}, {"command", "run"}, {"input", {{"command", "env"}}}});
    ASSERT_TRUE(dev.wait_until([&] { return !dev.results("c0").empty(); })) << program->events();
    EXPECT_EQ(dev.results("c0").front()["error"], "Tulv has no permission to work on this computer");
    ASSERT_TRUE(voice::record_computer_consent(program->data_root(), player, true));
    dev.call({{"id", "c1"}, {"command", "run"}, {"input", {{"command", "echo out; echo err >&2; exit 3"}}}});
    dev.call({{"id", "s1"}, {"command", "screenshot"}});
    ASSERT_TRUE(dev.wait_until([&] { return !dev.results("c1").empty() && !dev.results("s1").empty(); }))
        << program->events();
    const auto c1 = dev.results("c1").front();
    EXPECT_EQ(c1["stdout"], "out\n");
    EXPECT_EQ(c1["stderr"], "err\n");
    EXPECT_EQ(c1["exit"], 3);
    EXPECT_EQ(dev.results("s1").front()["error"], "Tulv has no screen recording permission on this computer");
    EXPECT_FALSE(dev.results("s1").front().contains("image"));

    // The consent as the player's answer records it.
    ASSERT_TRUE(voice::record_screen_consent(program->data_root(), player));
    dev.call({{"id", "s2"}, {"command", "screenshot"}});
    ASSERT_TRUE(dev.wait_until([&] { return !dev.results("s2").empty(); })) << program->events();
    const auto s2 = dev.results("s2").front();
    EXPECT_FALSE(s2.contains("error")) << s2.dump();
    EXPECT_TRUE(s2.value("image", "").starts_with("data:image/jpeg;base64,/9j/")) << s2.dump().substr(0, 200);

    // A call whose shell left a grandchild behind in its group, and one
    // that slipped away into a session of its own; then the program dies
    // without a chance to end them.
    const auto shell_pid = program->home() / "call-shell";
    const auto child_pid = program->home() / "call-child";
    const auto escaped_pid = program->home() / "call-escaped";
    dev.call({{"id", "long"},
              {"command", "run"},
              {"input", {{"command", "sleep 60 & echo $! > " + child_pid.string() + "; setsid sleep 60 & echo $! > " +
                                         escaped_pid.string() + "; echo $$ > " + shell_pid.string() + "; wait"}}},
              {"timeoutSeconds", 120}});
    ASSERT_TRUE(dev.wait_until([&] {
        return !read_text(shell_pid).empty() && !read_text(child_pid).empty() && !read_text(escaped_pid).empty();
    })) << program->events();
    const int shell = std::stoi(read_text(shell_pid)), child = std::stoi(read_text(child_pid)),
              escaped = std::stoi(read_text(escaped_pid));
    ASSERT_FALSE(process_gone(child));
    ASSERT_FALSE(process_gone(escaped));
    ASSERT_EQ(::kill(program->pid(), SIGKILL), 0);
    EXPECT_TRUE(wait_until([&] { return process_gone(shell) && process_gone(child) && process_gone(escaped); }, 30s))
        << "shell " << shell << ", grandchild " << child << ", escaped " << escaped;
}

}  // namespace
}  // namespace tulv::testing
