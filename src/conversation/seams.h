// What the conversation takes at its construction: its tunables, and the
// calls beyond it that a test may replace: the chat window beside the pet,
// the character's reaction and the gateway. The application makes the real
// ones (app/conversation_calls.h) before the conversation; they outlive it.
// Any thread.
#pragma once

#include <chrono>
#include <string_view>

#include "base/result.h"
#include "net/service_context.h"

namespace tulv::conversation {

struct Tunables {
    // How long a message turn waits for the player's next lines.
    std::chrono::milliseconds merge_delay{300};
    // How often the watchdog of an unacknowledged video reply looks.
    std::chrono::steady_clock::duration ack_look = std::chrono::seconds(45);
};

// Opens or hides the chat window beside the pet (chat_window.h's
// `set_chat_visible` in the program).
class ChatShow {
public:
    virtual ~ChatShow() = default;
    virtual Result<> set_chat_visible(bool open) = 0;
};

// The character's reaction to a trigger ("listening" when the chat comes up).
class Reactions {
public:
    virtual ~Reactions() = default;
    virtual void react(std::string_view trigger) = 0;
};

// The gateway's view of the application.
class Gateway {
public:
    virtual ~Gateway() = default;
    virtual net::ServiceHandle service() = 0;
};

}  // namespace tulv::conversation
