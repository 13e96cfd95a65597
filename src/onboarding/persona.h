// The persona a page saves for a character: how the character talks to
// this player (talk style, bond, role, voice) and the custom part the player
// wrote. The pages cut and trim the record before they save it; the command
// refuses a record that no page following those rules could send, so a
// faulty page learns it at once instead of the service storing it. The
// value that passes is sent exactly as the page gave it; a value that is not
// an object is no record of the pages and goes to the service unchecked.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::onboarding {

// Lengths in code points (Unicode scalar values).
struct PersonaLimits {
    std::size_t speech = 800;
    std::size_t personality = 1500;
    std::size_t background = 1500;
    std::size_t relationship = 800;
    std::size_t nickname = 20;
    std::size_t notes = 800;
    std::size_t example = 200;
    std::size_t examples = 6;
};
inline constexpr PersonaLimits kPersonaLimits{};

// The talk style whose speech the player writes; it needs a speech.
inline constexpr std::string_view kCustomTalkStyle = "custom";

// An object with the texts `talkStyle`, `role`, `voice`, the bond `friend`
// or `romance` and the custom part: its texts within their limits, at most
// six example pairs of two texts each, and a speech that is not blank when
// the talk style is custom. Members of neither object that this does not
// name pass untouched. The error names the first fault.
Result<> check_persona(const nlohmann::json& persona);

}  // namespace tulv::onboarding
