// What friends' commands and tasks receive from the application: exactly the
// parts they use, made once at start-up (app/contexts.cpp) and alive until
// the program ends. A command takes it with `call.context<friends::Context>()`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/runtime.h"
#include "components/forward.h"
#include "core/forward.h"

namespace tulv::drops {
struct DropHost;
}

namespace tulv::friends {

class FriendFiles;

// What a delivered send asks of the conversation, whose calls take its whole
// record: the said text as the player's message, or else the character's
// own turn about the delivered file. The application implements it on the
// conversation's record (app/friend_calls.h).
class DeliveryTalk {
public:
    virtual ~DeliveryTalk() = default;
    // Accepted, or why the conversation refuses the message.
    virtual Result<> accept_said(std::string_view said, std::string delivery) = 0;
    // Started or queued; false when the conversation refuses the turn.
    virtual bool open_file_turn(std::string delivery) = 0;
};

struct Context {
    core::AppCore& core;
    FriendFiles& friend_files;
    components::Components& components;
    // The LAN drops' one host, which the deliveries share.
    std::shared_ptr<drops::DropHost> drop_host;
    // The character's turn after a delivery.
    DeliveryTalk& talk;
    // Starts a task on the shared runtime unless the program is stopping.
    Spawn spawn;
};

}  // namespace tulv::friends
