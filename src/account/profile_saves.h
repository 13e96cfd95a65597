// The two small account-service saves of onboarding and the profile page:
// the player's basics (with the family name and, during onboarding, what
// the player wants to find here) and the name the player gives a character.
// Each save checks its input before anything is sent and checks that the
// service stored exactly what was sent; a reply that cannot be read or does
// not match is a failure although the service may have stored it.
//
// The saves are coroutines on the shared runtime and keep no state;
// `store_profile_basics` takes the verified-account lock only to write.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_record.h"
#include "account/profile_answers.h"
#include "account/verified_account.h"
#include "base/async.h"
#include "base/result.h"
#include "net/service_context.h"

namespace tulv::account::profile_saves {

inline constexpr std::string_view kProfilePath = "/api/account/profile";
inline constexpr std::size_t kSavedLimit = 4'096;

inline constexpr std::string_view kProfileTimedOut = "保存个人资料超时，请稍后再试。";
inline constexpr std::string_view kProfileUnreachable = "无法连接账号服务，个人资料尚未保存。";
inline constexpr std::string_view kProfileUnconfirmed = "个人资料没有得到账号服务确认。";
inline constexpr std::string_view kNameTimedOut = "保存人物名字超时，请稍后再试。";
inline constexpr std::string_view kNameUnreachable = "无法连接账号服务，人物名字尚未保存。";
inline constexpr std::string_view kNameUnconfirmed = "人物名字没有得到账号服务确认。";

Task<Result<std::optional<std::string>>> save_profile_basics(net::ServiceHandle service, Basics basics,
                                                             std::string family_name,
                                                             std::optional<std::vector<Want>> wants);

// Writes the saved basics and family name into the held account.
Result<> store_profile_basics(VerifiedAccount& verified, const Basics& basics,
                              const std::optional<std::string>& family_name);

Task<Result<>> save_character_name(net::ServiceHandle service, std::string character_id, std::string name);

}  // namespace tulv::account::profile_saves
