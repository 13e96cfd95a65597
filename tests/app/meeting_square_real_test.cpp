// The first-run window's meeting sheet in the real program lists the
// community square: a new player answers the questions (first_run.h), the
// sheet's square tab is opened through WebKit's inspector at the gender
// opposite to his, widened to every gender, and shows the
// development service's square, and a character of the square opens with
// her opening message. The run stops before any choice, so no inspected
// page is closed under her entrance. The sheet is kept as a picture under
// $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dev_service_characters.h"
#include "support/dev_service_community.h"
#include "support/first_run.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using namespace first_run;

TEST(MeetingSquareReal, TheMeetingSheetListsTheSquaresCharacters) {
    PetStage stage;
    std::optional<PageInspector> inspector;
    const bool ready = stage.start(
        [&] {
            add_community_endpoints(stage.program->service());
            return inspect_without_sound(inspector);
        },
        "square.meeting@example.com");
    ASSERT_TRUE(ready) << stage.failure;
    PetProgram& program = *stage.program;
    pet_desktop::Box box;
    ASSERT_NO_FATAL_FAILURE(open_first_run(stage, box));
    const auto in_sheet = [&](const std::string& expression) {
        return inspector->value_or_failure("onboarding", expression);
    };
    // The inspector attaches to the page while it rests on its first
    // question: attached first during the hand-over to the sheet (the
    // cloud's clip fading out, the sheet's loading), it once took the web
    // process down, and the reloaded page starts over at the name.
    ASSERT_EQ(in_sheet("true"), true);
    ASSERT_NO_FATAL_FAILURE(answer_the_questions(program, box));

    const auto shows = [&](const std::string& selector) {
        return wait_until([&] { return in_sheet("!!document.querySelector('" + selector + "')") == true; }, 60s);
    };
    ASSERT_TRUE(shows("[data-tab=\"plaza\"]")) << program.events();
    ASSERT_EQ(in_sheet("(document.querySelector('[data-tab=\"plaza\"]').click(), true)"), true);
    // He answered male: the sheet browses female characters until the
    // player asks for all of them.
    ASSERT_TRUE(shows("[data-gender=\"female\"][aria-pressed=\"true\"]")) << program.events();
    ASSERT_EQ(in_sheet("(document.querySelector('[data-gender=\"\"]').click(), true)"), true);
    const std::string star = ".mt-card[data-character=\"" + std::string(kDevStar) + "\"]";
    ASSERT_TRUE(shows(star)) << in_sheet("document.body.innerText.slice(0, 300)").dump();
    // The first page of the square, with the button for the next one.
    EXPECT_EQ(in_sheet("document.querySelectorAll('.mt-card').length"), 20);
    EXPECT_TRUE(shows("[data-action=\"more\"]"));
    in_sheet("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
    keep_shot(stage.desktop.grab(box), "onboarding-square");

    const std::string ash = ".mt-card[data-character=\"" + std::string(kDevAsh) + "\"]";
    ASSERT_EQ(in_sheet("(document.querySelector('" + ash + "').click(), true)"), true);
    ASSERT_TRUE(shows(".mt-first")) << program.events();
    EXPECT_EQ(in_sheet("document.querySelector('.mt-first').textContent"), "……你也喜欢这本书？");
}

}  // namespace
}  // namespace tulv::testing
