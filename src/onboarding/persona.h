// The persona a page saves for a character: how the character talks to
// this player. Its fields are an agreement between the pages and the
// account service, which judges them; the program sends the value exactly as
// the page gave it and looks only at its size, so that a faulty page cannot
// make it post an unbounded body. The largest record the pages write (every
// text at the length their rules allow) is under 40 KB.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace tulv::onboarding {

// Bytes of the value's compact JSON text.
inline constexpr std::size_t kPersonaByteLimit = 1024 * 1024;

// Any JSON value whose compact text is at most `kPersonaByteLimit` bytes.
Result<> check_persona(const nlohmann::json& persona);

}  // namespace tulv::onboarding
