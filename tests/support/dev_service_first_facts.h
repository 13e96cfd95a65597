// What the development service makes of a player's first-run answers, as
// the memories a character keeps about them: the birthday and family name
// of the profile, the hobbies, evenings and what helps on a low day of the
// questionnaire (its questions "hobbies", "evening" and "comfort"), and the
// bond of the player's persona for the character as a memory of the
// relationship. Answers this service does not ask about add nothing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev_service_store.h"

namespace tulv::testing {

// Each memory as {subject, text}, in the order the about tab lists them.
std::vector<std::pair<std::string, std::string>> dev_first_run_facts(const DevPlayer& player,
                                                                      std::string_view character);

}  // namespace tulv::testing
