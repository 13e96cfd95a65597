// Reply routing: once a turn's stream has ended, its line goes to the player
// either as a text reply (shown at once in the chat and pet windows, voiced
// when there is audio) or as a video reply (queued, then made and played).
// Every routed line gets a delivery record; the line's follow-up is started,
// skipped or prepared; the routing is logged and the chat views are told.
// Called by the turn task once per turn, with the reply queue locked.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "conversation/replies.h"
#include "conversation/turn_events.h"

namespace tulv::conversation::reply_routing {

inline constexpr std::string_view kConversationBroken = "交流状态异常。";
inline constexpr std::string_view kAlreadyRouted = "本轮已经提交过表演计划，不能重复生成同一轮回复。";
inline constexpr std::string_view kCharacterChanged = "角色已切换，这条回复未交给其他角色。";

// The voice of the line as the turn's answer holds it.
struct NotVoiced {};
struct VoiceMissing {};
using Voice = std::variant<NotVoiced, VoiceMissing, conversation::turn_events::Speech>;

// What the turn runner knows about the reply besides its line.
struct TurnReply {
    conversation::ReplySource source;
    std::optional<reply_queue::Parent> parent;
    std::optional<conversation::turn_events::Delivery> card;
    Voice voice = NotVoiced{};
    std::optional<std::uint32_t> claim;
    bool text_only = true;
};

Result<> route_turn_replies(Replies& replies, ReplyQueue& queue, const conversation::turn_events::TurnLine& line,
                            const TurnReply& reply);

}  // namespace tulv::conversation::reply_routing
