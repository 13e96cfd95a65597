#include "conversation/conversation.h"

#include <nlohmann/json.hpp>

#include "net/gateway.h"
#include "conversation/context.h"
#include "core/core.h"
#include "conversation/chat_window.h"
#include "conversation/said_receipt.h"
#include "conversation/video_generation.h"
#include "characters/actions.h"
#include "film/film.h"

namespace tulv::conversation {
namespace {

Task<Result<std::vector<std::string>>> post(const Seams* seams, std::string character_id, std::string turn_id) {
    auto service = seams->service();
    if (!service) co_return std::unexpected(std::string(net::gateway::kNoService));
    co_return co_await conversation::said_receipt::post_said_receipt(std::move(service), std::move(character_id),
                                                                       std::move(turn_id));
}

// A plain lambda handing over to the coroutine: the coroutine's frame then
// holds copies, never the lambda's captures.
conversation::presented::PostReceipt post_receipt(const Seams& seams) {
    return [&seams](std::string character_id, std::string turn_id) {
        return post(&seams, std::move(character_id), std::move(turn_id));
    };
}

ReplyHooks video_hooks(Context& ctx) {
    ReplyHooks hooks;
    video_generation::wire_video_replies(ctx, hooks);
    // Every cancellation of the queue (a new mode, character or configuration,
    // the exit) also puts the film window away.
    hooks.close_film = [&ctx] { film::close_film(ctx.film); };
    return hooks;
}

}  // namespace

Conversation::Conversation(core::AppCore& core, shell::Pages& pages)
    : m_companion(core),
      m_replies(core.logger, m_companion, conversation::app_companion::app_emit(pages), ReplyHooks{},
                conversation::system_clocks()),
      m_presented(core.logger, m_companion, conversation::app_companion::app_emit(pages), post_receipt(m_seams),
                  conversation::presented::timer_sleep()) {}

void wire_conversation(Context& ctx) {
    auto& conversation = ctx.conversation;
    conversation.replies().set_hooks(video_hooks(ctx));
    auto& seams = conversation.seams();
    seams.set_chat_visible = [&ctx](bool open) { return chat_window::set_chat_visible(ctx, open); };
    seams.react = [&ctx](std::string_view trigger) {
        characters::actions::play_reaction(ctx.characters, trigger, nlohmann::json());
    };
    seams.service = [&ctx] { return ctx.core.service(); };
}

void stop_conversation(Context& ctx) {
    auto& conversation = ctx.conversation;
    auto queue = conversation.replies().reply_queue().lock_ignoring_poison();
    auto cleared = conversation::clear_reply_state(conversation.turn_slot(), conversation.turn_counter(),
                                              conversation.companion());
    auto cancelled = conversation.replies().cancel_reply_queue(*queue);
    for (const auto* outcome : {&cleared, &cancelled}) {
        if (*outcome) continue;
        log::log_event(ctx.core.logger, log::LogModule::conversation, log::LogLevel::warn,
                           "conversation_stop_failed", std::nullopt, nlohmann::json{{"error", outcome->error()}});
    }
}

}  // namespace tulv::conversation
