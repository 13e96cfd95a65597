// What becomes of a friend delivery that a friend's device left in this
// computer's `work/inbox`: landed into Downloads when the player accepts it
// (here, or on another device while this one holds it), discarded when it
// is declined, expires or is cancelled, and swept by the inbox sync at each
// start of the LAN server when the service no longer lists it as incoming.
// Runs on the shared runtime; file work goes to the blocking pool.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/result.h"
#include "drops/drops_api.h"
#include "friends/friend_file_notice.h"

namespace tulv::friends {

inline constexpr std::string_view kUnstaged = "无法取出暂存的文件：";
inline constexpr std::string_view kNotLanded = "无法收下文件：";
// Entries younger than this stay: a copy being written or just committed.
inline constexpr auto kInboxFresh = std::chrono::seconds(600);

// Moves the delivery's inbox copy into Downloads under free names: the files
// moved, in byte order of their staged names (links, folders and dot names
// stay behind and go with the copy once every file has landed). The copy is
// first renamed to "<id>.landing"; a file leaves it only once it lies whole
// in Downloads, so after a failure (a full disk) or the end of the process
// the rest waits there, and the next landing of the delivery, or the inbox
// sync at the next start, lands it. Of two landings of one delivery only
// one moves anything; the other finds nothing and answers an empty list.
Task<Result<std::vector<drops::ReceivedFile>>> land_staged_copy(std::shared_ptr<drops::DropHost> host, std::string id);

// Whether the delivery's files wait in `inbox` to be landed: the copy a
// friend's device left, or what a landing cut short left behind. Blocks.
bool holds_inbox_copy(const std::filesystem::path& inbox, std::string_view id);

// Acts on a delivery's new status as the game-progress stream tells it.
Task<void> land_friend_file(std::shared_ptr<drops::DropHost> host, FriendFileNotice notice);

// Lands what landings cut short left in `work/inbox` (announced without a
// sender's name), then removes the entries that are neither fresh, nor
// listed by the service as incoming, nor the delivery of an open receive
// session.
Task<void> inbox_sync(std::shared_ptr<drops::DropHost> host);

}  // namespace tulv::friends
