// The seven commands of an entrance: the entrance window fetches its stage,
// reports ready, revealed and folded, and asks to close; the pet window
// confirms its hold and reports the claim bubble of the arrival line. Each
// runs inline on the main thread and holds the entrance lock only to check
// the caller and read or flag the record, never across a window call.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "characters/entrance_state.h"

namespace tulv::characters {
struct Context;
}
namespace tulv::commands {
struct Call;
}

namespace tulv::characters::entrance {

inline constexpr std::string_view kHeldPetOnly = "只有角色窗口可以回执。";
inline constexpr std::string_view kClaimPetOnly = "只有角色窗口可以通知占领。";

// The `Stage` answer: its twelve members in their fixed order, as JSON text.
std::string stage_text(const EntranceRun& run);

Result<nlohmann::json> entrance_stage(const commands::Call& call);
Result<> entrance_ready(const commands::Call& call);
Result<> entrance_reveal(const commands::Call& call);
Result<> entrance_folded(const commands::Call& call);
Result<> entrance_close(const commands::Call& call);
Result<> entrance_held(const commands::Call& call);
Result<> entrance_claim(const commands::Call& call, std::string id);

// The entrance part of a said line: when it is the entrance's claim line,
// "entrance-done" goes to the entrance window (a failure ends the entrance).
void forward_said_line(characters::Context& ctx, std::string_view line_id);

}  // namespace tulv::characters::entrance
