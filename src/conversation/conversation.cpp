#include "conversation/conversation.h"

#include <nlohmann/json.hpp>

#include "net/gateway.h"
#include "conversation/context.h"
#include "core/core.h"
#include "conversation/said_receipt.h"

namespace tulv::conversation {
namespace {

Task<Result<std::vector<std::string>>> post(const Conversation* conversation, std::string character_id,
                                            std::string turn_id) {
    auto service = conversation->service();
    if (!service) co_return std::unexpected(std::string(net::gateway::kNoService));
    co_return co_await conversation::said_receipt::post_said_receipt(std::move(service), std::move(character_id),
                                                                       std::move(turn_id));
}

// A plain lambda handing over to the coroutine: the coroutine's frame then
// holds copies, never the lambda's captures.
conversation::presented::PostReceipt post_receipt(const Conversation& conversation) {
    return [&conversation](std::string character_id, std::string turn_id) {
        return post(&conversation, std::move(character_id), std::move(turn_id));
    };
}

}  // namespace

Conversation::Conversation(core::AppCore& core, shell::Pages& pages, Tunables tunables, Calls calls)
    : m_tunables(tunables),
      m_calls(calls),
      m_companion(core),
      m_replies(core.logger, m_companion, conversation::app_companion::app_emit(pages), m_calls.effects,
                m_calls.diagnostics, m_clocks),
      m_presented(core.logger, m_companion, conversation::app_companion::app_emit(pages), post_receipt(*this),
                  conversation::presented::timer_sleep()) {}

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
