// What the conversation takes at its construction of parts that come later
// or that tests replace: its tunables, the delivery consent of the
// diagnostics, and the replacements a test gives for the chat window, the
// character's reaction and the gateway. A replacement left empty is the
// conversation's own call (chat_window.h's `open_or_hide_chat`, the
// reaction, `Conversation::service`). Read only after construction; any
// thread.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "conversation/reply_queue.h"
#include "net/service_context.h"

namespace tulv::conversation {

struct Seams {
    // How long a message turn waits for the player's next lines.
    std::chrono::milliseconds merge_delay{300};
    // Replaces the opening or hiding of the chat window beside the pet.
    std::function<Result<>(bool open)> set_chat_visible;
    // Replaces the character's reaction to a trigger ("listening" when the
    // chat comes up).
    std::function<void(std::string_view trigger)> react;
    // Replaces the gateway's view of the application.
    std::function<net::ServiceHandle()> service;
    // Whether a video reply's diagnostics context may go with its video
    // request: the player's delivery-diagnostics consent still belongs to
    // the signed-in account. Empty: never (no consent is read here yet).
    std::function<bool(const reply_queue::ReplyDiagnostics&)> delivery_consent_matches;
    // How often the watchdog of an unacknowledged video reply looks.
    std::chrono::steady_clock::duration ack_look = std::chrono::seconds(45);
};

}  // namespace tulv::conversation
