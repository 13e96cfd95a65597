// The first-run onboarding window's commands: what the window starts from
// (`onboarding_view`), the saved answers (`questionnaire`), the cloud clip
// (`onboarding_fit_window`), the saves of the basics, the questionnaire, the
// character's name and its persona, the survey, and the way out
// (`onboarding_finish`: the pet shows, the window closes, the character
// makes its entrance). The core keeps no onboarding state: progress lives in
// the page, what is done shows in the verified account and at the service.
//
// In-place commands run on the main thread; the rest are tasks on the shared
// runtime that hold the account lock only to copy or write, never across a
// request.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_record.h"
#include "base/async.h"
#include "base/result.h"
#include "commands/call.h"
#include "onboarding/arguments.h"

namespace tulv::onboarding {

inline constexpr std::string_view kNotReady = "请先填写基本信息并选择人物。";
inline constexpr std::string_view kCloseFailed = "无法关闭 onboarding 窗口。";

// {basics, displayName, familyName, selected}; basics null unless the
// account has a nickname, a birth date and a gender.
nlohmann::json onboarding_view_of(const account::Account& account);

Result<nlohmann::json> onboarding_view(const commands::Call& call);
Result<nlohmann::json> questionnaire(const commands::Call& call);
Result<> onboarding_fit_window(const commands::Call& call, std::uint32_t width, std::uint32_t height,
                               CloudRects rects);

Task<Result<>> onboarding_save_basics(commands::Call call, account::Basics basics, std::string family_name,
                                      std::optional<Wants> wants);
Task<Result<>> onboarding_name_character(commands::Call call, std::string character_id, std::string name);
Task<Result<>> onboarding_finish(commands::Call call, std::optional<BondArg> bond);

Task<Result<nlohmann::json>> survey(commands::Call call);
Task<Result<>> save_questionnaire(commands::Call call, Answers answers);
Task<Result<>> save_persona(commands::Call call, std::string character, PersonaArg persona);

}  // namespace tulv::onboarding
