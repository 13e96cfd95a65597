#include "conversation/turn_runner.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "conversation/context.h"
#include "core/core.h"
#include "conversation/conversation.h"
#include "conversation/deferred_log.h"
#include "conversation/held_replies.h"
#include "conversation/turn_context.h"
#include "net/gateway.h"
#include "conversation/reply_routing.h"
#include "conversation/turn_stream.h"
#include "characters/entrance_state.h"
#include "characters/entrance.h"
#include "characters/show.h"
#include "base/ids.h"

namespace tulv::conversation::turn_runner {
namespace {

using log::LogLevel;
using log::LogModule;
using nlohmann::json;
using conversation::ReplyTrigger;
namespace to = turn_opener;
namespace ts = conversation::turn_stream;

// Called with the slot locked. Reads the character under the companion
// lock, takes the next number and replaces a running turn.
bool start_turn(Context& ctx, turn_slot::TurnSlot& slot, to::TurnOpener opener) {
    auto& conversation = ctx.conversation;
    std::string character_id;
    {
        auto state = ctx.core.state.lock();
        if (!state || !(*state)->characterId) return false;
        character_id = *(*state)->characterId;
    }
    const std::uint64_t number = conversation.turn_counter().fetch_add(1) + 1;
    if (slot.running.trigger) {
        slot.running.task.abort();
        slot.running = turn_slot::RunningTurn{};
    }
    const ReplyTrigger trigger = to::trigger_of(opener);
    TaskHandle task = ctx.spawn(run_turn(&ctx, std::move(character_id), std::move(opener), number), "turn");
    slot.running = turn_slot::RunningTurn{std::move(task), number, trigger};
    return true;
}

void set_chat_busy(Context& ctx, bool busy) {
    // A broken companion lock only loses the busy mark; the turn goes on.
    (void)ctx.conversation.companion().change([busy](conversation::CompanionReplyState& s) { s.chat_busy = busy; });
}

// The turn's last step: the slot goes to the messages that waited, merged
// into one turn, or back to idle.
void finish_turn(Context& ctx, std::uint64_t number) {
    auto& conversation = ctx.conversation;
    DeferLog held;  // written after the lock below is released
    auto queue = conversation.replies().reply_queue().lock_ignoring_poison();
    bool started = false;
    bool dropped = false;
    {
        auto slot = conversation.turn_slot().lock();
        if (!slot || !(*slot)->running.trigger || (*slot)->running.number != number) return;
        (*slot)->running = turn_slot::RunningTurn{};
        if (auto next = turn_slot::take_pending(**slot)) {
            started = start_turn(ctx, **slot, to::from_pending(std::move(*next)));
            dropped = !started;
        }
    }
    set_chat_busy(ctx, started);
    // The merged messages cannot be sent (the character went away): the
    // player sees it instead of waiting for an answer that never comes.
    if (dropped) emit_system_line(ctx, kBusy);
}

// The failed-turn handling: the service's two refusal codes are handled
// quietly, anything else is logged and shown in the chat.
void report_failure(Context& ctx, const std::string& request_id, const std::string& character_id,
                    ReplyTrigger trigger, bool said, const Failure<ts::TurnError>& failure) {
    const auto& logger = ctx.core.logger;
    const std::string& error = failure.text;
    if (failure.kind == ts::TurnError::already_met) {
        characters::entrance::log_arrival_skipped(ctx.characters, ts::kAlreadyMet);
        return;
    }
    log::log_event(logger, LogModule::conversation, LogLevel::error, "turn_failed", request_id,
                       json{{"characterId", character_id},
                            {"trigger", conversation::reply_trigger_text(trigger)},
                            {"said", said},
                            {"error", error}});
    emit_system_line(ctx, error);
}

// The service no longer knows the character: she leaves the desktop as when
// the game stream says so, under the reply queue the caller holds (her
// replies are cancelled with it). Not a line for the chat.
void take_unknown_character_away(Context& ctx, ReplyQueue& queue, const std::string& character_id) {
    QueueReplies replies(ctx, queue);
    auto marked = characters::show::mark_character_unavailable(ctx.characters, replies, character_id);
    if (!marked)
        log::log_event(ctx.core.logger, LogModule::app, LogLevel::error, "character_unavailable_failed",
                       std::nullopt, json{{"characterId", character_id}, {"error", marked.error()}});
}

conversation::reply_routing::Voice voice_of(const ts::TurnOutcome& outcome, bool speak) {
    if (outcome.speech) return *outcome.speech;
    if (speak) return conversation::reply_routing::VoiceMissing{};
    return conversation::reply_routing::NotVoiced{};
}

// Records the line about to be routed as the last one; returns the record
// it replaces.
std::optional<turn_slot::LastRouted> record_routed(Conversation& conversation, turn_slot::LastRouted routed) {
    auto slot = conversation.turn_slot().lock();
    if (!slot) return std::nullopt;
    return std::exchange((*slot)->last_routed, std::move(routed));
}

// A line that failed to route was never shown: the record before it comes
// back, unless the line was reported said or another took its place.
void unrecord_routed(Conversation& conversation, std::uint64_t number, std::optional<turn_slot::LastRouted> before) {
    auto slot = conversation.turn_slot().lock();
    if (!slot) return;
    auto& last = (*slot)->last_routed;
    if (last && last->number == number) last = std::move(before);
}

}  // namespace

void emit_system_line(Context& ctx, std::string_view text) {
    const auto& emit = ctx.conversation.replies().emit();
    if (emit) (void)emit("brain-message", json{{"role", "system"}, {"text", text}}, std::nullopt);
}

bool update_companion_state(Context& ctx, to::TurnOpener opener) {
    auto& conversation = ctx.conversation;
    {
        auto slot = conversation.turn_slot().lock();
        if (!slot) return false;
        auto& running = (*slot)->running;
        const bool user = to::trigger_of(opener) == ReplyTrigger::user;
        if (running.trigger) {
            if (!user) return false;
            if (*running.trigger == ReplyTrigger::user) {
                if ((*slot)->pending.size() >= turn_slot::kPendingLimit) return false;
                auto text = to::message_text(opener).value_or("");
                (*slot)->pending.push_back({std::move(text), to::accompanied_delivery(opener)});
                return true;
            }
        }
        if (!start_turn(ctx, **slot, std::move(opener))) return false;
    }
    set_chat_busy(ctx, true);
    return true;
}

Task<void> run_turn(Context* ctx_ptr, std::string character_id, to::TurnOpener opener, std::uint64_t number) {
    Context& ctx = *ctx_ptr;
    auto& conversation = ctx.conversation;
    const auto current = [&conversation, number] { return conversation.turn_counter().load() == number; };
    const ReplyTrigger trigger = to::trigger_of(opener);

    if (to::message_text(opener)) {
        co_await sleep_for(conversation.tunables().merge_delay);
        auto queue = conversation.replies().reply_queue().lock_ignoring_poison();
        if (current()) {
            if (auto slot = conversation.turn_slot().lock()) {
                if (auto later = turn_slot::take_pending(**slot)) opener = to::merge_pending(std::move(opener), *later);
            }
        }
    }
    const bool said = to::message_text(opener).has_value();

    const std::string request_id = new_uuid_v7_hex();
    const auto started = std::chrono::steady_clock::now();
    if (said && current()) {
        (void)conversation.replies().emit()("turn-opened", json{{"id", request_id}, {"character", character_id}},
                                            std::nullopt);
    }

    auto sensed = co_await turn_context::sense_moment(ctx, opener);
    auto built = turn_context::gather_turn_request(ctx, character_id, opener, std::move(sensed));
    ts::TurnResult outcome = fail(ts::TurnError::failed, std::string());
    if (!built) {
        outcome = fail(ts::TurnError::failed, built.error());
    } else if (auto service = conversation.service(); !service) {
        outcome = fail(ts::TurnError::failed, std::string(net::gateway::kNoService));
    } else {
        auto http = service->service_http;
        outcome = co_await ts::run_turn_stream(std::move(service), character_id, request_id, std::move(http),
                                               built->request);
    }
    // A message the service took counts as sent, whatever becomes of its line.
    if (said && outcome) ctx.analytics.analytics_event("message_sent", json{{"character", character_id}});

    // A line is not said over the entrance's performance: the turn waits
    // while the entrance holds the pet (at most 120 s), also after a failure.
    co_await characters::entrance::wait_while_holding(ctx.characters);

    // Routing stays under the reply queue's lock: a chat message decides
    // under it whether this turn still counts, and a reply routed after that
    // decision would escape its cancellation. The lines routing logs and the
    // failure report wait until the lock is released, so a message on the
    // main thread never waits for a log file.
    std::optional<Failure<ts::TurnError>> failure;
    {
        DeferLog held;  // written after the lock below is released
        auto queue = conversation.replies().reply_queue().lock_ignoring_poison();
        // An arrival turn that leaves no line to wait for lets the entrance
        // end once its window has folded.
        const bool arrival = trigger == ReplyTrigger::arrival;
        if (!current()) {
            if (arrival) characters::entrance::release_arrival_entrance(ctx.characters);
            co_return;
        }
        if (!outcome && outcome.error().kind == ts::TurnError::unknown_character) {
            if (arrival) characters::entrance::release_arrival_entrance(ctx.characters);
            take_unknown_character_away(ctx, *queue, character_id);
        } else if (!outcome) {
            failure = outcome.error();
        } else if (!outcome->line) {
            if (arrival) characters::entrance::release_arrival_entrance(ctx.characters);
        } else {
            bool superseded = false;
            if (trigger == ReplyTrigger::user) {
                auto slot = conversation.turn_slot().lock();
                superseded = slot && !(*slot)->pending.empty();
            }
            if (!superseded) {
                // The player moves on from the options of the line before.
                (void)conversation.companion().withdraw_reply_options();
                conversation::reply_routing::TurnReply reply;
                reply.source = conversation::ReplySource{character_id, request_id, trigger, std::nullopt};
                reply.parent = conversation::reply_queue::Parent{request_id, started};
                reply.card = outcome->delivery;
                reply.voice = voice_of(*outcome, built->request.speak);
                reply.claim = outcome->claim;
                reply.text_only = !built->video;
                if (arrival) characters::entrance::record_arrival_claim(ctx.entrance, request_id, outcome->claim);
                // Recorded before the line goes out: a page that says a short
                // line at once reports it while routing is still going on,
                // and a report that found no record would be dropped.
                auto before = record_routed(conversation, {request_id, character_id, outcome->replies, number});
                auto routed = conversation::reply_routing::route_turn_replies(conversation.replies(), *queue, *outcome->line, reply);
                if (!routed) {
                    failure = Failure<ts::TurnError>{ts::TurnError::failed, routed.error()};
                    unrecord_routed(conversation, number, std::move(before));
                }
            }
        }
    }
    if (failure && trigger == ReplyTrigger::arrival) characters::entrance::release_arrival_entrance(ctx.characters);
    if (failure) report_failure(ctx, request_id, character_id, trigger, said, *failure);
    finish_turn(ctx, number);
}

}  // namespace tulv::conversation::turn_runner
