// What friends' commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<friends::Context>()`.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/runtime.h"

namespace tulv::core {
struct AppCore;
}
namespace tulv::components {
class Components;
}
namespace tulv::drops {
struct DropHost;
}
namespace tulv::conversation {
struct Context;
}

namespace tulv::friends {

class FriendFiles;

struct Context {
    core::AppCore& core;
    FriendFiles& friend_files;
    components::Components& components;
    // The LAN drops' one host, which the deliveries share.
    std::shared_ptr<drops::DropHost> drop_host;
    // The conversation's record: the character's turn after a delivery.
    conversation::Context& conversation;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
};

}  // namespace tulv::friends
