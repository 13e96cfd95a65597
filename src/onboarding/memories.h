// What a character keeps in mind about the player, the relationship and
// herself, as the game window's memory page edits it: the list with the
// service's portrait (`memories`), a new memory (`remember`), a rewritten one
// (`revise_memory`) and one she forgets (`forget_memory`). The memories live
// in the account service; each command tests its arguments in its own order
// (the order decides which text a call with several bad arguments gets),
// sends one request and keeps nothing.
//
// Tasks on the shared runtime; the checks are pure and run anywhere.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"

namespace tulv::onboarding::memories {

inline constexpr std::string_view kBadMemory = "记忆 ID 无效。";
inline constexpr std::string_view kBadSubject = "记忆的主语无效。";
inline constexpr std::string_view kBadText = "写一句话，2000 字以内。";
// Counted in Unicode scalar values: 2,000 Chinese characters are as welcome
// as 2,000 letters.
inline constexpr std::size_t kTextLimit = 2000;

// "user", "character" or "relationship", exactly.
Result<> check_subject(std::string_view subject);
// {"text": the trimmed text}, or kBadText for a blank or too long one.
Result<nlohmann::json> memory_text_body(std::string_view text);

Task<Result<nlohmann::json>> list_memories(commands::Call call, std::string character);
Task<Result<nlohmann::json>> remember(commands::Call call, std::string character, std::string subject,
                                      std::string text);
Task<Result<nlohmann::json>> revise_memory(commands::Call call, std::string character, std::string memory,
                                           std::string text);
Task<Result<>> forget_memory(commands::Call call, std::string character, std::string memory);

}  // namespace tulv::onboarding::memories
