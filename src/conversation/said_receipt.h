// The said receipt ("说出口回执"): tells the service that a turn's lines were
// presented to the player, and gives back the friend files that turn told the
// player about. One request, no retry, no log (callers log the outcome) but
// the reader's reason for a reply that does not read; any number may be in
// flight, each inside its caller's task.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "net/service_context.h"
#include "base/result.h"

namespace tulv::conversation::said_receipt {

inline constexpr std::size_t kBodyLimit = 4096;
inline constexpr std::size_t kMaxFriendFiles = 20;
inline constexpr std::string_view kNotDelivered = "说出口回执没有送到网关。";
inline constexpr std::string_view kMalformed = "说出口回执的格式不对。";
inline constexpr std::string_view kBadFriendFiles = "说出口回执里的好友文件协议错误。";

// "网关没收下说出口回执（HTTP {status}，{code}）。"
std::string refused_text(std::uint16_t status, std::string_view code);

// The friend-file ids of a 2xx reply body.
Result<std::vector<std::string>> read_receipt(std::string_view body);

// Both ids must be service ids (32 lower-case hex digits); another id never
// reaches a URL and the receipt fails as not delivered.
Task<Result<std::vector<std::string>>> post_said_receipt(net::ServiceHandle app, std::string character_id,
                                                         std::string turn_id);

}  // namespace tulv::conversation::said_receipt
