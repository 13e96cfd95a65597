// What opens a conversation turn inside the program, and the pure rules
// around it: the reply trigger of each opener, whether it is a message turn,
// how messages that arrived while a turn waited are merged into it, and the
// `input` of the turn request it becomes. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "conversation/turn_slot.h"
#include "conversation/delivery_records.h"
#include "conversation/turn_request.h"

namespace tulv::conversation::turn_opener {

struct Message {
    std::string text;
    bool operator==(const Message&) const = default;
};
struct Arrival {
    bool operator==(const Arrival&) const = default;
};
struct Summon {
    bool operator==(const Summon&) const = default;
};
struct Outreach {
    std::string text;
    bool operator==(const Outreach&) const = default;
};
struct MessageWithFile {
    std::string text;
    std::string delivery_id;
    bool operator==(const MessageWithFile&) const = default;
};
struct FriendFile {
    std::string delivery_id;
    bool operator==(const FriendFile&) const = default;
};
using TurnOpener = std::variant<Message, Arrival, Summon, Outreach, MessageWithFile, FriendFile>;

conversation::ReplyTrigger trigger_of(const TurnOpener& opener);

// The player's text of a message turn; nothing for the other openers.
std::optional<std::string> message_text(const TurnOpener& opener);

// A pending message as the opener of its own turn.
TurnOpener from_pending(turn_slot::PendingMessage message);

// Messages that arrived while a message turn waited join it: the texts are
// joined by a line feed, and a delivery id that came with them replaces the
// opener's. Openers that are not messages are returned unchanged.
TurnOpener merge_pending(TurnOpener opener, const turn_slot::PendingMessage& later);

// The `input` of the turn request.
conversation::turn_request::TurnInput turn_input(const TurnOpener& opener);

// The delivery id of a message that came with a friend file.
std::optional<std::string> accompanied_delivery(const TurnOpener& opener);

}  // namespace tulv::conversation::turn_opener
