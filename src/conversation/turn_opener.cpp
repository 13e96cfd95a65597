#include "conversation/turn_opener.h"

namespace tulv::conversation::turn_opener {

namespace tr = conversation::turn_request;
using conversation::ReplyTrigger;

ReplyTrigger trigger_of(const TurnOpener& opener) {
    struct Visit {
        ReplyTrigger operator()(const Message&) const { return ReplyTrigger::user; }
        ReplyTrigger operator()(const MessageWithFile&) const { return ReplyTrigger::user; }
        ReplyTrigger operator()(const Arrival&) const { return ReplyTrigger::arrival; }
        ReplyTrigger operator()(const Summon&) const { return ReplyTrigger::summon; }
        ReplyTrigger operator()(const Outreach&) const { return ReplyTrigger::outreach; }
        ReplyTrigger operator()(const FriendFile&) const { return ReplyTrigger::friend_file; }
    };
    return std::visit(Visit{}, opener);
}

std::optional<std::string> message_text(const TurnOpener& opener) {
    if (const auto* m = std::get_if<Message>(&opener)) return m->text;
    if (const auto* m = std::get_if<MessageWithFile>(&opener)) return m->text;
    return std::nullopt;
}

TurnOpener from_pending(turn_slot::PendingMessage message) {
    if (message.delivery_id) return MessageWithFile{std::move(message.text), std::move(*message.delivery_id)};
    return Message{std::move(message.text)};
}

TurnOpener merge_pending(TurnOpener opener, const turn_slot::PendingMessage& later) {
    if (auto* m = std::get_if<Message>(&opener)) {
        std::string text = m->text + "\n" + later.text;
        if (later.delivery_id) return MessageWithFile{std::move(text), *later.delivery_id};
        return Message{std::move(text)};
    }
    if (auto* m = std::get_if<MessageWithFile>(&opener)) {
        return MessageWithFile{m->text + "\n" + later.text, later.delivery_id.value_or(m->delivery_id)};
    }
    return opener;
}

tr::TurnInput turn_input(const TurnOpener& opener) {
    struct Visit {
        tr::TurnInput operator()(const Message& m) const { return tr::Said{m.text}; }
        tr::TurnInput operator()(const MessageWithFile& m) const { return tr::Said{m.text}; }
        tr::TurnInput operator()(const Arrival&) const { return tr::Arrival{}; }
        tr::TurnInput operator()(const Summon&) const { return tr::Summon{}; }
        tr::TurnInput operator()(const Outreach& o) const { return tr::Outreach{o.text}; }
        tr::TurnInput operator()(const FriendFile& f) const { return tr::FriendFile{f.delivery_id}; }
    };
    return std::visit(Visit{}, opener);
}

std::optional<std::string> accompanied_delivery(const TurnOpener& opener) {
    if (const auto* m = std::get_if<MessageWithFile>(&opener)) return m->delivery_id;
    return std::nullopt;
}

}  // namespace tulv::conversation::turn_opener
