#include "conversation/video_reply.h"

#include <nlohmann/json.hpp>

#include "base/runtime.h"
#include "conversation/deferred_log.h"

namespace tulv::conversation::video_reply {
namespace {

using log::LogLevel;
using log::LogModule;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string_view phase_name(Phase phase) {
    switch (phase) {
        case Phase::idle: return "idle";
        case Phase::generating: return "generating";
        case Phase::ready: return "ready";
        case Phase::failed: return "failed";
    }
    return "idle";
}

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

void emit_system_line(Replies& replies, std::string_view text) {
    (void)replies.emit()("brain-message", json{{"role", "system"}, {"text", text}}, std::nullopt);
}

void release_stream(Replies& replies, const std::string& key) {
    replies.effects().release_reply_stream(key);
}

bool observation_expired(Replies& replies, const ReplyQueue& queue, const std::string& request_id) {
    if (queue.active_reply_id != request_id || !queue.active) return false;
    const auto& source = queue.active->segment.source;
    return source && source->expires_at_ms && replies.clocks().wall_ms() > *source->expires_at_ms;
}

// Takes the active reply out of the queue: its segment, if it had one.
std::optional<ReplySegment> take_active(ReplyQueue& queue) {
    std::optional<ReplySegment> segment;
    if (queue.active) segment = std::move(queue.active->segment);
    queue.active.reset();
    queue.active_reply_id.reset();
    queue.started = false;
    return segment;
}

void cancel_rest_of_exchange(Replies& replies, ReplyQueue& queue, const ReplySegment& failed) {
    for (const auto& dropped : reply_queue::take_failed_exchange(queue, failed))
        replies.report_delivery_state(dropped, DeliveryState::cancelled, "earlier_segment_failed");
}

// The pet goes back to the clip it showed before the reply.
Result<> return_to_fallback(Replies& replies, ReplyQueue& queue, const std::string& request_id) {
    auto fallback = std::exchange(queue.fallback_clip, std::nullopt);
    auto changed = replies.companion().change([&](CompanionReplyState& s) {
        if (fallback) s.clip = *fallback;
        s.phase = Phase::idle;
        s.reply_request_id.reset();
    });
    if (!changed) return fail(std::string(kCompanionNotUpdated));
    conversation::log_event(replies.logger(), LogModule::player, LogLevel::info, "reply_retired", request_id,
                            json{{"returnedToFallback", true}});
    return {};
}

// The reply is shown and still waits for its reports.
bool awaiting(const CompanionReplyState& s, const std::string& request_id) {
    return s.reply_request_id == request_id && s.clip.request_id == request_id;
}

bool stale(const CompanionReplyState& s, const std::string& request_id) {
    return s.phase != Phase::ready || s.clip.request_id != request_id;
}

}  // namespace

bool settle_generation(Replies& replies, const std::string& request_id, GenerationResult result,
                       Clock::time_point started) {
    auto queue = replies.reply_queue().lock_ignoring_poison();
    const bool expired = observation_expired(replies, *queue, request_id);
    auto& companion = replies.companion();
    auto current = companion.read();
    if (!current) return false;
    if (current->request_id != request_id) {
        conversation::log_event(replies.logger(), LogModule::generation, LogLevel::warn, "result_discarded",
                                request_id, json{{"currentRequestId", current->request_id}, {"reason", "superseded"}});
        if (result) release_stream(replies, *result);
        return false;
    }
    if (expired && result) release_stream(replies, *result);

    const double latency = ms_between(started, replies.clocks().monotonic());
    Phase phase = Phase::failed;
    auto changed = companion.change([&](CompanionReplyState& s) {
        s.latency_ms = latency;
        if (expired) {
            s.phase = Phase::idle;
            s.error.reset();
            s.message = std::string(kExpiredMessage);
        } else if (!result) {
            s.phase = Phase::failed;
            s.error = result.error().text;
            s.message = std::string(kKeptMessage);
        } else {
            s.clip = Clip{request_id, "", *result, std::string(kReplyClipLabel)};
            s.phase = Phase::ready;
            s.error.reset();
            s.message = std::string(kReadyMessage);
        }
        phase = s.phase;
    });
    if (!changed) return false;

    const bool active = queue->active_reply_id == request_id;
    if (phase == Phase::ready) {
        if (active && queue->active) replies.report_delivery_state(queue->active->segment, DeliveryState::ready, {});
    } else if (active) {
        const auto segment = take_active(*queue);
        if (segment) {
            if (expired) {
                replies.report_delivery_state(*segment, DeliveryState::cancelled, "observation_expired");
            } else {
                replies.report_delivery_state(*segment, DeliveryState::failed, "generation_failed");
            }
            cancel_rest_of_exchange(replies, *queue, *segment);
        }
        const auto parent = segment && segment->parent ? json(segment->parent->turn_id) : json(nullptr);
        const auto queued = segment ? json(ms_between(segment->enqueued_at, replies.clocks().monotonic())) : json(nullptr);
        conversation::log_event(
            replies.logger(), LogModule::generation, LogLevel::error, "reply_pipeline_summary", request_id,
            json{{"status", "generation_failed"}, {"parentId", parent}, {"replyQueuedToFailureMs", queued}});
        if (!expired) emit_system_line(replies, kGenerationFailedLine);
    }
    (void)replies.dispatch_reply_segment(*queue);
    if (phase != Phase::ready) return false;
    auto after = companion.read();
    return after && after->reply_request_id == request_id;
}

Result<> playback_started(Replies& replies, std::string_view window, const std::string& request_id) {
    auto queue = replies.reply_queue().lock_ignoring_poison();
    auto state = replies.companion().read();
    if (!state) return fail(std::string(kStateUnreadable));
    if (window != "pet" || state->frozen || !state->overlay_visible) return {};
    if (stale(*state, request_id)) return {};
    if (queue->active_reply_id == request_id) {
        queue->started = true;
        if (queue->active)
            replies.report_delivery_state(queue->active->segment, DeliveryState::playing, "player_advancing");
    }
    return {};
}

Result<> playback_finished(Replies& replies, std::string_view window, const std::string& request_id, bool failed) {
    auto queue = replies.reply_queue().lock_ignoring_poison();
    auto state = replies.companion().read();
    if (!state) return fail(std::string(kStateUnreadable));
    if (window != "pet" || !state->overlay_visible) return {};
    const auto& logger = replies.logger();
    conversation::log_event(logger, LogModule::player, failed ? LogLevel::error : LogLevel::info, "reply_ack_received",
                            request_id, json{{"status", failed ? "playback_failed" : "played"}});
    if (stale(*state, request_id)) {
        conversation::log_event(logger, LogModule::player, LogLevel::warn, "reply_ack_ignored", request_id,
                                json{{"reason", "stale_or_not_ready"},
                                     {"currentClipId", state->clip.request_id},
                                     {"phase", phase_name(state->phase)}});
        return {};
    }
    if (queue->active_reply_id != request_id) {
        conversation::log_event(logger, LogModule::player, LogLevel::warn, "reply_ack_ignored", request_id,
                                json{{"reason", "not_active_reply"}, {"activeId", optional_text(queue->active_reply_id)}});
        return {};
    }

    const auto segment = take_active(*queue);
    if (segment) {
        if (failed) {
            cancel_rest_of_exchange(replies, *queue, *segment);
        } else {
            if (segment->pose_later) replies.effects().start_pose_change(*segment->pose_later);
            if (segment->card && segment->source) {
                (void)replies.emit()("reply-cards",
                                     json{{"id", segment->source->exchange_id},
                                          {"delivery", conversation::turn_events::write_delivery(*segment->card)}},
                                     std::nullopt);
            }
            // A said report that fails is logged and retires the reply all
            // the same: stopping here would hold every later reply back.
            if (segment->source) {
                if (auto said = replies.effects().reply_said(segment->source->exchange_id); !said) {
                    conversation::log_event(logger, LogModule::player, LogLevel::warn, "reply_said_failed", request_id,
                                            json{{"error", said.error()}});
                }
            }
        }
        replies.report_delivery_state(*segment, failed ? DeliveryState::failed : DeliveryState::played,
                                      failed ? "playback_failed" : "player_completed_not_proof_of_hearing");
        const auto now = replies.clocks().monotonic();
        conversation::log_event(
            logger, LogModule::player, failed ? LogLevel::error : LogLevel::info, "reply_pipeline_summary", request_id,
            json{{"status", failed ? "playback_failed" : "played"},
                 {"parentId", segment->parent ? json(segment->parent->turn_id) : json(nullptr)},
                 {"replyQueuedToAckMs", ms_between(segment->enqueued_at, now)},
                 {"turnToAckMs", segment->parent ? json(ms_between(segment->parent->started, now)) : json(nullptr)},
                 {"includesPauseAndQueueWait", true}});
    }
    if (auto back = return_to_fallback(replies, *queue, request_id); !back) return back;
    if (failed) {
        auto marked = replies.companion().change([](CompanionReplyState& s) {
            s.error = std::string(kPlaybackFailedError);
            s.phase = Phase::failed;
        });
        if (!marked) return fail(std::string(kCompanionNotUpdated));
        emit_system_line(replies, kPlaybackFailedLine);
    }
    return replies.dispatch_reply_segment(*queue);
}

bool look_for_acknowledgement(Replies& replies, const std::string& request_id) {
    auto state = replies.companion().read();
    if (!state || !awaiting(*state, request_id)) return false;
    conversation::log_event(replies.logger(), LogModule::player, LogLevel::warn, "playback_ack_overdue", request_id,
                            json{{"quiet", state->quiet},
                                 {"frozen", state->frozen},
                                 {"overlayVisible", state->overlay_visible},
                                 {"note", kOverdueNote}});
    return true;
}

Task<void> playback_ack_watchdog(Replies& replies, std::string request_id, Clock::duration after) {
    co_await sleep_for(after);
    (void)look_for_acknowledgement(replies, request_id);
}

}  // namespace tulv::conversation::video_reply
