// Time-ordered ids (UUID version 7, random bits from OpenSSL) and the checks
// that ids and names from windows, files and the service must pass.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv {

// 36 characters, lower case, hyphenated: the form of request ids.
std::string new_request_id();

// 32 lower-case hex digits: the form of the service's object ids, turn and
// delivery ids and the logger's session id.
std::string new_uuid_v7_hex();

// True for 32 lower-case hex digits with version digit 7 and variant 8, 9, a or b.
bool is_uuid_v7_hex(std::string_view text);

inline constexpr std::string_view kDisplayNameError = "名字要 1–40 个字，首尾不留空白。";

// 1 to 40 scalar values, no surrounding white space, no control character.
Result<> check_display_name(std::string_view name);

}  // namespace tulv
