// A friend delivery's status change as the game-progress stream hands it to
// the friend files: plain data, any thread.
#pragma once

#include <string>

namespace tulv::friends {

struct FriendFileNotice {
    std::string status;
    std::string id;
    // The sender's name as the service gives it; may be empty.
    std::string from;
    // The service names this installation as the device holding the files.
    bool held_here = false;
};

}  // namespace tulv::friends
