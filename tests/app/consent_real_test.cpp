// Computer work and the screen consent belong to the account that gave them,
// in the real program against the development service: one player switches
// both on from the program's own windows (the game window's switch, the pet
// window's consent) and signs out; the next player signed in on this
// computer finds both off, so the gateway's `run` and screenshot calls are
// refused for them; the first player signs in again and finds both on.
// Commands are sent from the pages as their views send them, through
// WebKit's inspector (page_inspector.h).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/dev_service_account.h"
#include "support/dev_service_computer.h"
#include "support/page_inspector.h"
#include "support/pet_stage.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kNoComputerWork = "Tulv has no permission to work on this computer";
constexpr std::string_view kNoScreen = "Tulv has no screen recording permission on this computer";

struct ConsentStage : PetStage {
    std::optional<PageInspector> inspector;
};

ConsentStage& consent_stage() {
    static ConsentStage s;
    static const bool started = [] { return s.start([] { return inspect_without_sound(s.inspector); }); }();
    (void)started;
    return s;
}

// The command's answer as the view receives it, or the error it was refused with.
Result<json> invoke(std::string_view view, std::string_view command, const json& args = json::object()) {
    return consent_stage().inspector->evaluate(view, invoke_script(command, args));
}

std::string shown(const Result<json>& answer) { return answer ? answer->dump() : "error: " + answer.error(); }

// Waits until the view's page has loaded in the running program (a page of
// the program before answers no more).
::testing::AssertionResult page_loaded(std::string_view view) {
    auto& s = consent_stage();
    if (!wait_until([&] { return s.inspector->value_or_failure(view, "document.readyState") == "complete"; }, 90s))
        return ::testing::AssertionFailure() << "no " << view << " page; events: " << s.program->events();
    return ::testing::AssertionSuccess();
}

// The game window, opened the way her menu opens it, once its page runs.
::testing::AssertionResult open_game() {
    if (auto pet = page_loaded("pet"); !pet) return pet;
    const auto opened = invoke("pet", "open_game", {{"page", "settings"}});
    if (!opened) return ::testing::AssertionFailure() << "open_game: " << opened.error();
    return page_loaded("game");
}

// Signs out from the game window; the program ends by itself.
::testing::AssertionResult sign_out() {
    auto& s = consent_stage();
    if (auto game = open_game(); !game) return game;
    // The program may end before the answer reaches the page.
    (void)invoke("game", "sign_out");
    const auto status = s.program->wait_exit(60s);
    if (!status) return ::testing::AssertionFailure() << "still running after sign_out; events: " << s.program->events();
    if (*status != 0) return ::testing::AssertionFailure() << "ended with " << *status;
    return ::testing::AssertionSuccess();
}

// Starts the program for `email` and waits until its calls stream is open.
::testing::AssertionResult sign_in(std::string_view email) {
    auto& s = consent_stage();
    auto& dev = s.program->computer();
    const std::size_t streams = dev.stream_connections();
    s.program->sign_in_next_as(std::string(email));
    if (auto started = s.program->start(); !started) return ::testing::AssertionFailure() << started.error();
    if (!dev.wait_until([&] { return dev.stream_connections() > streams; }, 60s))
        return ::testing::AssertionFailure() << "no calls stream; events: " << s.program->events();
    return page_loaded("pet");
}

// The gateway's call and the program's one result for it.
json call(const json& request) {
    auto& dev = consent_stage().program->computer();
    const std::string id = request["id"];
    dev.call(request);
    EXPECT_TRUE(dev.wait_until([&] { return !dev.results(id).empty(); })) << consent_stage().program->events();
    return dev.results(id).empty() ? json() : dev.results(id).front();
}

json run_call(const std::string& id) { return call({{"id", id}, {"command", "run"}, {"input", {{"command", "echo ran"}}}}); }
json screenshot_call(const std::string& id) { return call({{"id", id}, {"command", "screenshot"}}); }

TEST(ConsentReal, ComputerWorkAndTheScreenStayWithTheAccountThatSwitchedThemOn) {
    auto& s = consent_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    const std::string first = s.program->player();

    // The first player switches both on, each from its own window.
    ASSERT_TRUE(page_loaded("pet"));
    EXPECT_EQ(shown(invoke("pet", "permission_request", {{"kind", "screen"}})), R"("granted")");
    ASSERT_TRUE(open_game());
    EXPECT_EQ(shown(invoke("game", "set_computer_work", {{"on", true}})), "true");
    EXPECT_EQ(shown(invoke("game", "computer_work")), "true");
    ASSERT_TRUE(sign_out());

    // The next player on this computer starts with neither.
    ASSERT_TRUE(sign_in(kDevFriendPlayer));
    ASSERT_NE(s.program->player(), first);
    EXPECT_EQ(shown(invoke("pet", "permission_status")), R"([{"kind":"screen","state":"notAsked"}])");
    EXPECT_EQ(run_call("b-run").value("error", ""), kNoComputerWork);
    const json refused = screenshot_call("b-screen");
    EXPECT_EQ(refused.value("error", ""), kNoScreen);
    EXPECT_FALSE(refused.contains("image"));
    ASSERT_TRUE(open_game());
    EXPECT_EQ(shown(invoke("game", "computer_work")), "false");
    ASSERT_TRUE(sign_out());

    // The first player comes back to their own choices.
    ASSERT_TRUE(sign_in(kDevReadyPlayer));
    EXPECT_EQ(s.program->player(), first);
    EXPECT_EQ(shown(invoke("pet", "permission_status")), R"([{"kind":"screen","state":"granted"}])");
    const json ran = run_call("a-run");
    EXPECT_EQ(ran.value("stdout", ""), "ran\n") << ran.dump();
    const json picture = screenshot_call("a-screen");
    EXPECT_TRUE(picture.value("image", "").starts_with("data:image/jpeg;base64,")) << picture.dump().substr(0, 200);
}

}  // namespace
}  // namespace tulv::testing
