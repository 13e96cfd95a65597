// Starting a friend delivery and carrying it to its one final state: the
// cancel flag registered under the local id in `transfers`, the transfer
// raced against that flag, a delivery that did not arrive withdrawn at the
// service and cancelled at the friend's device, the staging folder removed,
// a failed delivery kept for a retry, and a delivered one announced by the
// character. The windows follow it through `friend-file-progress` only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "friends/delivery.h"

namespace tulv::friends {

inline constexpr std::string_view kCannotRetry = "这次发送已经不能重试了。";

// Registers the delivery and starts its task; the local id, or
// "没有要送的文件。" when there is nothing to send (nothing starts then).
Result<std::string> start_friend_send(std::shared_ptr<FriendHost> host, FriendSendJob job);

// Takes the failed delivery out of the kept ones and starts it again under
// a new local id; "这次发送已经不能重试了。" when none is kept under `id`.
Result<std::string> retry_friend_send(std::shared_ptr<FriendHost> host, std::string_view id);

}  // namespace tulv::friends
