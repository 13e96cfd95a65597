// A new player's first run in the real program, driven as a player would:
// the pointer answers the questions inside the cloud, chooses the first
// character, names and shapes her, hears her introduction and finishes;
// she then makes her entrance. What the page did is read from the
// program's logs. Each step fails its test (gtest) when the page does not
// get there in time.
#pragma once

#include <functional>
#include <string_view>

#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"

namespace tulv::testing::first_run {

inline constexpr std::string_view kOnboardingTitle = "Tulv · 开始";
// The entrance window's title; the login window, the other one titled so,
// is gone before the first-run window opens.
inline constexpr std::string_view kEntranceTitle = "Tulv";

// The page logged `event` with every member of `data` in its details.
bool logged_with(const PetProgram& program, std::string_view event, const nlohmann::json& data);
// The intro clips the page played to their end.
std::size_t clips_heard(const PetProgram& program);
bool clip_fetched(PetProgram& program, std::string_view name);

// Called at each step that waits for the player, once the page is there and
// before the click that answers it, with the step's name ("name",
// "quiz_0", "plaza grid", "intro 1"...): a benchmark measures the window
// there. Empty: the run goes straight through.
using AtStep = std::function<void(std::string_view step)>;

void open_first_run(const PetStage& stage, pet_desktop::Box& box);
void answer_the_questions(const PetProgram& program, const pet_desktop::Box& box, const AtStep& at = {});
void meet_the_first_character(const PetProgram& program, const pet_desktop::Box& box, const AtStep& at = {});
void hear_her_and_finish(const PetStage& stage, const pet_desktop::Box& box, const AtStep& at = {});
void wait_for_her_arrival(const PetStage& stage);

}  // namespace tulv::testing::first_run
