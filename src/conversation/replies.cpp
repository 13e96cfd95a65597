#include "conversation/replies.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "conversation/deferred_log.h"
#include <utility>

#include "base/ids.h"
#include "base/utf8.h"

namespace tulv::conversation {
namespace {

using log::LogLevel;
using log::LogModule;
using nlohmann::json;

double elapsed_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

Result<> Companion::change(const std::function<void(CompanionReplyState&)>& apply) {
    auto changed = update([&](CompanionReplyState& state) {
        apply(state);
        return true;
    });
    if (!changed) return fail(std::move(changed).error());
    return {};
}

Result<bool> Companion::withdraw_reply_options() {
    return update([](CompanionReplyState& s) {
        if (s.reply_options.empty()) return false;
        s.reply_options.clear();
        return true;
    });
}

double SystemClocks::wall_ms() { return log::now_millis(); }

std::chrono::steady_clock::time_point SystemClocks::monotonic() { return std::chrono::steady_clock::now(); }

std::string SystemClocks::new_id() { return new_uuid_v7_hex(); }

Replies::Replies(log::Logger logger, Companion& companion, EmitEvent emit, ReplyEffects& effects,
                 DeliveryDiagnostics& diagnostics, Clocks& clocks)
    : m_logger(std::move(logger)),
      m_companion(companion),
      m_emit(std::move(emit)),
      m_effects(effects),
      m_diagnostics(diagnostics),
      m_clocks(clocks) {}

void Replies::report_delivery_state(const std::optional<std::string>& delivery_id,
                                    const std::optional<ReplyDiagnostics>& diagnostics, DeliveryState state,
                                    std::optional<std::string> reason) {
    if (!delivery_id) return;
    auto records = m_deliveries.lock();
    if (!records) return;
    auto& list = **records;
    const auto record = std::find_if(list.begin(), list.end(),
                                     [&](const delivery::DeliveryRecord& r) { return r.id == *delivery_id; });
    if (record == list.end()) return;
    if (!delivery::change_allowed(record->state, state)) return;
    record->state = state;
    record->reason = std::move(reason);
    if (diagnostics) {
        const std::optional<std::string_view> why =
            record->reason ? std::optional<std::string_view>(*record->reason) : std::nullopt;
        m_diagnostics.record_diagnostic(*diagnostics, record->source.character_id, record->source.exchange_id, state,
                                  delivery::diagnostic_stage(state, why), delivery::diagnostic_reason(why));
    }
    conversation::log_event(m_logger, LogModule::conversation, LogLevel::info, "delivery_state", record->id,
                       delivery::write_record(*record));
}

void Replies::report_delivery_state(const ReplySegment& segment, DeliveryState state,
                                    std::optional<std::string> reason) {
    report_delivery_state(segment.delivery_id, segment.diagnostics, state, std::move(reason));
}

void Replies::report_stream_ready(const ReplySegment& segment) {
    if (!segment.diagnostics || !segment.source) return;
    m_diagnostics.record_diagnostic(*segment.diagnostics, segment.source->character_id, segment.source->exchange_id,
                              DeliveryState::generating, "streaming", std::nullopt);
}

Result<> Replies::publish_reply_pending(ReplyQueue& queue) {
    const auto pending = queue.pending_count();
    const auto active_id = queue.active_reply_id;
    auto changed = m_companion.change([&](CompanionReplyState& s) {
        s.reply_pending = pending;
        s.reply_request_id = active_id;
        if (pending > 0) s.pending_action.reset();
    });
    if (!changed) return fail(std::string(kCompanionNotUpdated));
    return {};
}

Result<> Replies::dispatch_reply_segment(ReplyQueue& queue) {
    auto state = m_companion.read();
    if (!state) return fail(std::string(kStateBroken));
    const Phase phase = state->phase;

    // Observation replies whose moment has passed leave even when nothing can start.
    const double now = m_clocks.wall_ms();
    std::vector<ReplySegment> expired;
    std::erase_if(queue.waiting, [&](reply_queue::WaitingEntry& entry) {
        const auto& source = entry.segment.source;
        if (!source || !source->expires_at_ms || !(*source->expires_at_ms < now)) return false;
        expired.push_back(std::move(entry.segment));
        return true;
    });
    for (const auto& segment : expired) report_delivery_state(segment, DeliveryState::cancelled, "observation_expired");

    if (phase == Phase::generating || queue.active_reply_id || queue.waiting.empty())
        return publish_reply_pending(queue);

    auto entry = std::move(queue.waiting.front());
    queue.waiting.pop_front();
    queue.active = reply_queue::ActiveSegment{entry.segment, entry.observation};
    const ReplySegment& segment = queue.active->segment;

    auto before = m_companion.read();
    if (!before) return fail(std::string(kStateBroken));
    const Clip shown = before->clip;
    if (!segment.source) return fail(std::string(kNoExchange));

    report_delivery_state(segment, DeliveryState::generating, std::nullopt);
    m_effects.stop_reply_stream(queue);
    const std::string request_id = segment.prepared ? segment.prepared->request_id : m_clocks.new_id();

    auto changed = m_companion.change([&](CompanionReplyState& s) {
        s.request_id = request_id;
        s.phase = Phase::generating;
        s.latency_ms.reset();
        s.error.reset();
        s.message = std::string(kWaitingMessage);
    });
    if (!changed) {
        report_delivery_state(segment, DeliveryState::failed, std::string(kCompanionNotUpdated));
        for (const auto& dropped : reply_queue::take_failed_exchange(queue, segment))
            report_delivery_state(dropped, DeliveryState::cancelled, "earlier_segment_failed");
        queue.active.reset();
        (void)publish_reply_pending(queue);
        return fail(std::string(kCompanionNotUpdated));
    }

    queue.generation = m_effects.start_generation(segment, request_id);

    auto after = m_companion.read();
    if (!after) return fail(std::string(kStateBroken));
    queue.fallback_clip = shown;
    queue.active_reply_id = after->request_id;

    const json source = segment.source ? conversation::write_reply_source(*segment.source) : json(nullptr);
    conversation::log_event(
        m_logger, LogModule::generation, LogLevel::info, "reply_dispatched", request_id,
        json{{"playback", "once"},
             {"audio", "native_video"},
             {"parentId", segment.parent ? json(segment.parent->turn_id) : json(nullptr)},
             {"deliveryId", segment.delivery_id ? json(*segment.delivery_id) : json(nullptr)},
             {"source", source},
             {"replyQueueMs", elapsed_ms(segment.enqueued_at, m_clocks.monotonic())}});
    return publish_reply_pending(queue);
}

Result<> Replies::cancel_reply_queue(ReplyQueue& queue) {
    const std::string reason(kCancelReason);
    for (const auto& entry : queue.waiting) report_delivery_state(entry.segment, DeliveryState::cancelled, reason);
    if (queue.active) report_delivery_state(queue.active->segment, DeliveryState::cancelled, reason);

    if (const auto count = queue.pending_count(); count > 0) {
        const json parent = queue.active && queue.active->segment.parent ? json(queue.active->segment.parent->turn_id)
                                                                          : json(nullptr);
        conversation::log_event(m_logger, LogModule::generation, LogLevel::warn, "reply_queue_cancelled",
                           queue.active_reply_id, json{{"reason", reason}, {"count", count}, {"parentId", parent}});
    }
    if (queue.later) {
        queue.later->task.abort();
        conversation::log_event(m_logger, LogModule::generation, LogLevel::warn, "later_cancelled", std::nullopt,
                           json{{"reason", reason},
                                {"characterId", queue.later->character_id},
                                {"action", queue.later->action}});
    }
    m_effects.close_film();

    auto fallback = std::exchange(queue.fallback_clip, std::nullopt);
    const bool had_active = queue.active_reply_id.has_value();
    if (had_active) m_effects.stop_reply_stream(queue);

    queue.active.reset();
    queue.waiting.clear();
    queue.active_reply_id.reset();
    queue.started = false;
    queue.pending_request.reset();
    queue.later.reset();

    // A new request id makes every generation still running for the
    // cancelled replies find itself stale and discard its result.
    const std::string new_request_id = had_active ? m_clocks.new_id() : std::string();
    auto changed = m_companion.change([&](CompanionReplyState& s) {
        s.reply_pending = 0;
        s.reply_request_id.reset();
        if (!had_active) return;
        if (fallback) s.clip = *fallback;
        s.request_id = new_request_id;
        s.phase = Phase::idle;
    });
    if (!changed) return fail(std::string(kCompanionNotUpdated));
    return {};
}

Result<> Replies::interrupt_replies(ReplyQueue& queue, bool stop_phrase) {
    const std::string reason = stop_phrase ? "user_interrupted" : "new_user_input";
    const auto by_player = [](const ReplySegment& s) {
        return s.source && s.source->trigger == conversation::ReplyTrigger::user;
    };
    std::vector<ReplySegment> removed;
    std::erase_if(queue.waiting, [&](reply_queue::WaitingEntry& entry) {
        const auto& s = entry.segment;
        const bool keep = !stop_phrase && (s.prepared || (!entry.observation && !by_player(s)));
        if (!keep) removed.push_back(std::move(entry.segment));
        return !keep;
    });

    bool cancel_active = false;
    if (queue.active_reply_id) {
        const auto* active = queue.active ? &*queue.active : nullptr;
        cancel_active = stop_phrase || (active && !active->segment.prepared &&
                                         (active->observation || (!queue.started && by_player(active->segment))));
    }
    if (cancel_active) {
        if (queue.active) removed.push_back(std::move(queue.active->segment));
        queue.active.reset();
        queue.active_reply_id.reset();
        queue.started = false;
    }
    for (const auto& segment : removed) report_delivery_state(segment, DeliveryState::cancelled, reason);

    if (cancel_active) {
        auto fallback = std::exchange(queue.fallback_clip, std::nullopt);
        m_effects.stop_reply_stream(queue);
        const std::string request_id = m_clocks.new_id();
        auto changed = m_companion.change([&](CompanionReplyState& s) {
            if (fallback) s.clip = *fallback;
            s.request_id = request_id;
            s.phase = Phase::idle;
        });
        if (!changed) return fail(std::string(kCompanionNotUpdated));
    }
    return publish_reply_pending(queue);
}

bool is_stop_phrase(std::string_view text) {
    static constexpr std::string_view kPhrases[] = {"停一下", "先停一下", "别说了", "先别说了", "打住", "停止回复",
                                                    "stop speaking"};
    static constexpr std::string_view kTrailing[] = {"。", "！", "!", ".", "，", ","};
    auto rest = utf8::trim_white_space(text);
    for (bool cut = true; cut;) {
        cut = false;
        for (const auto mark : kTrailing) {
            if (rest.ends_with(mark)) {
                rest.remove_suffix(mark.size());
                cut = true;
            }
        }
    }
    // Only letters that lower-case into the phrases' letters matter: ASCII
    // and the Kelvin sign, whose lower case is "k".
    std::string lower;
    for (std::size_t pos = 0; pos < rest.size();) {
        char32_t c = utf8::decode(rest, pos);
        if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
        else if (c == U'\u212A') c = U'k';
        utf8::append(lower, c);
    }
    for (const auto phrase : kPhrases)
        if (lower == phrase) return true;
    return false;
}

Result<> clear_reply_state(Guarded<conversation::turn_slot::TurnSlot>& slot, std::atomic<std::uint64_t>& turn_counter,
                           Companion& companion) {
    {
        auto locked = slot.lock();
        if (!locked) return {};
        turn_counter.fetch_add(1);
        auto& running = (*locked)->running;
        if (running.trigger) {
            running.task.abort();
            running = conversation::turn_slot::RunningTurn{};
        }
        (*locked)->pending.clear();
        (*locked)->last_routed.reset();
    }
    auto changed = companion.change([](CompanionReplyState& s) {
        s.chat_busy = false;
        s.reply_options.clear();
    });
    if (!changed) return fail(std::string(kCompanionNotUpdated));
    return {};
}

}  // namespace tulv::conversation
