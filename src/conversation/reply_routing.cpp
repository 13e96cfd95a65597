#include "conversation/reply_routing.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "conversation/deferred_log.h"

#include "base/utf8.h"

namespace tulv::conversation::reply_routing {
namespace {

using log::LogLevel;
using log::LogModule;
using nlohmann::json;
namespace te = conversation::turn_events;

void emit(const Replies& replies, std::string_view event, const json& payload) {
    if (replies.emit()) (void)replies.emit()(event, payload, std::nullopt);
}

void emit_text_reply(const Replies& replies, const TurnReply& reply, const std::string& text) {
    const auto& exchange = reply.source.exchange_id;
    const bool voiced = !std::holds_alternative<NotVoiced>(reply.voice);
    emit(replies, "reply-line",
         json{{"id", exchange},
              {"text", text},
              {"voiced", voiced},
              {"delivery", te::write_delivery(reply.card)},
              {"claim", reply.claim ? json(*reply.claim) : json(nullptr)}});
    if (std::holds_alternative<VoiceMissing>(reply.voice)) {
        conversation::log_event(replies.logger(), LogModule::conversation, LogLevel::warn, "reply_voice_missing",
                           std::nullopt, json{{"exchangeId", exchange}});
        emit(replies, "reply-voice", json{{"id", exchange}, {"audio", nullptr}});
    } else if (const auto* speech = std::get_if<te::Speech>(&reply.voice)) {
        emit(replies, "reply-voice",
             json{{"id", exchange},
                  {"audio", "data:audio/mpeg;base64," + speech->audio},
                  {"marks", speech->marks ? json(*speech->marks) : json(nullptr)}});
    }
}

}  // namespace

Result<> route_turn_replies(Replies& replies, ReplyQueue& queue, const te::TurnLine& line, const TurnReply& reply) {
    const auto& source = reply.source;
    const std::optional<std::string> turn_id =
        reply.parent ? std::optional<std::string>(reply.parent->turn_id) : std::nullopt;
    const bool observation = source.trigger != conversation::ReplyTrigger::user;
    const std::string_view kind = reply.text_only ? "text" : "video";
    const std::string text(utf8::trim_white_space(line.text));

    {
        auto records = replies.deliveries().lock();
        if (!records) return fail(std::string(kConversationBroken));
        const bool seen = std::any_of((*records)->begin(), (*records)->end(), [&](const delivery::DeliveryRecord& r) {
            return r.source.exchange_id == source.exchange_id;
        });
        if (seen) return fail(std::string(kAlreadyRouted));
    }
    {
        auto state = replies.companion().read();
        if (!state) return fail(std::string(kStateBroken));
        if (state->character_id != source.character_id) return fail(std::string(kCharacterChanged));
    }
    if (!reply.text_only) {
        if (const auto n = queue.pending_count(); n >= reply_queue::kQueueLimit) {
            conversation::log_event(replies.logger(), LogModule::conversation, LogLevel::warn, "reply_queue_full", turn_id,
                               json{{"queued", n}, {"limit", reply_queue::kQueueLimit}});
            return fail(std::string(reply_queue::kQueueFull));
        }
    }

    const std::string delivery_id = replies.clocks().new_id();
    {
        auto records = replies.deliveries().lock();
        if (!records) return fail(std::string(kConversationBroken));
        delivery::append_record(**records, delivery::DeliveryRecord{delivery_id, source, text,
                                                                     DeliveryState::queued, std::nullopt});
    }

    const te::LaterPose* pose = line.later ? std::get_if<te::LaterPose>(&*line.later) : nullptr;
    const te::LaterAction* action = line.later ? std::get_if<te::LaterAction>(&*line.later) : nullptr;
    if (reply.text_only) {
        replies.report_delivery_state(delivery_id, std::nullopt, DeliveryState::played, "text_reply");
        if (pose) replies.effects().start_pose_change(*pose);
        if (action)
            conversation::log_event(replies.logger(), LogModule::conversation, LogLevel::info, "later_skipped", turn_id,
                               json{{"reason", "text_reply"}, {"later", te::write_later(*line.later)}});
        emit_text_reply(replies, reply, text);
    } else {
        std::optional<ReplyDiagnostics> diagnostics;
        auto context = replies.diagnostics().diagnostics_context(source.exchange_id, delivery_id);
        if (!context)
            conversation::log_event(replies.logger(), LogModule::conversation, LogLevel::warn,
                                    "delivery_consent_unavailable", std::nullopt, json{{"error", context.error()}});
        else diagnostics = std::move(*context);
        if (diagnostics) diagnostics->trigger = std::string(conversation::reply_trigger_text(source.trigger));
        ReplySegment segment;
        segment.source = source;
        segment.parent = reply.parent;
        segment.delivery_id = delivery_id;
        segment.diagnostics = diagnostics;
        segment.card = reply.card;
        if (pose) segment.pose_later = *pose;
        segment.enqueued_at = replies.clocks().monotonic();
        TRY(reply_queue::push_reply_segment(queue, text, std::move(segment), observation));
        if (diagnostics)
            replies.diagnostics().record_diagnostic(*diagnostics, source.character_id, source.exchange_id,
                                                    DeliveryState::queued, "queue", std::nullopt);
        if (action) {
            if (queue.later) {
                conversation::log_event(replies.logger(), LogModule::generation, LogLevel::warn, "later_skipped",
                                   std::nullopt,
                                   json{{"reason", "another_later_preparing"},
                                        {"preparing", queue.later->action},
                                        {"exchangeId", source.exchange_id},
                                        {"action", action->action}});
            } else {
                replies.effects().prepare_later_action(queue, source, *action);
            }
        }
    }

    conversation::log_event(replies.logger(), LogModule::conversation, LogLevel::info, "reply_routed", turn_id,
                       json{{"delivery", kind}, {"observation", observation}, {"text", text}});
    if (replies.emit()) {
        auto sent = replies.emit()("brain-message",
                                   json{{"role", "character"}, {"text", text}, {"delivery", kind},
                                        {"id", source.exchange_id}},
                                   std::nullopt);
        if (!sent)
            conversation::log_event(replies.logger(), LogModule::conversation, LogLevel::error, "reply_event_failed",
                               std::nullopt, json{{"error", sent.error()}});
    }

    if (!reply.text_only) return replies.dispatch_reply_segment(queue);
    if (source.trigger != conversation::ReplyTrigger::arrival && !pose) replies.effects().rotate_idle_pose();
    return {};
}

}  // namespace tulv::conversation::reply_routing
