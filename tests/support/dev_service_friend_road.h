// The friend road of the development service as `scripts/run` starts it:
// the friend list and friend-file endpoints, where every account of the
// service is a person with a handle of its own, named by its nickname or
// else by its address, and the two ready scripted players are friends from
// the first start unless told otherwise (a test that makes them friends
// through the program starts them apart):
// ready.player@example.com is 小满, handle XIAOMAN8, and
// ready.friend@example.com is 小林, handle XIAOLIN8 (full handles of eight,
// as the friends page types them). A delivery offers the devices whose
// beats came with the receiver's sessions and names the sender's current
// character; each status change reaches both accounts' game-progress
// streams as a friend_file event, and a said receipt of the receiving
// account, whichever character took the turn, names what is ready for it.
#pragma once

#include <memory>
#include <string_view>

#include "dev_service.h"
#include "dev_service_account.h"
#include "dev_service_companion.h"
#include "dev_service_conversation.h"
#include "dev_service_devices.h"
#include "dev_service_friend_files.h"
#include "dev_service_friends.h"

namespace tulv::testing {

inline constexpr std::string_view kDevReadyHandle = "XIAOMAN8";
inline constexpr std::string_view kDevFriendHandle = "XIAOLIN8";

struct DevFriendRoad {
    // The deliveries keep the address of the friend list: it stays put.
    std::unique_ptr<DevFriends> friends;
    DevFriendFiles files;
};

DevFriendRoad add_dev_friend_road(DevService& service, const DevAccounts& accounts, const DevDevices& devices,
                                  DevConversation& conversation, DevCompanion companion, bool befriended = true);

}  // namespace tulv::testing
