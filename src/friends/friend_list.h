// The friend list's identity rules and the account-service paths built from
// them. The list itself lives at the service; nothing here keeps a copy.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::friends {

inline constexpr std::string_view kInvalidFriendId = "好友 ID 无效。";
inline constexpr std::string_view kInvalidRequestId = "好友请求 ID 无效。";

// A handle as the player typed it, in its normal form: white space (the
// Unicode property, wherever it stands) and hyphens removed, ASCII letters
// upper-cased, then 1 to 16 ASCII letters and digits. Only the normal form
// is ever sent to the service.
Result<std::string> check_friend_id(std::string_view typed);

// A received request's id, used exactly as given: 1 to 64 bytes of ASCII
// letters, digits, "-" and "_".
Result<std::string> check_request_id(std::string_view id);

// The service paths of the changing calls, from checked values.
std::string lookup_path(std::string_view handle);
std::string answer_path(std::string_view request, bool accept);
std::string remove_path(std::string_view handle);
std::string block_path(std::string_view handle, bool blocked);

}  // namespace tulv::friends
