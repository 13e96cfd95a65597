#include "conversation/conversation.h"

#include <nlohmann/json.hpp>

#include "net/gateway.h"
#include "app/app.h"
#include "characters/actions.h"
#include "conversation/chat_window.h"
#include "conversation/said_receipt.h"
#include "conversation/video_generation.h"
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

ReplyHooks video_hooks(app::App& app) {
    ReplyHooks hooks;
    video_generation::wire_video_replies(app, hooks);
    // Every cancellation of the queue (a new mode, character or configuration,
    // the exit) also puts the film window away.
    hooks.close_film = [&app] { film::close_film(*app.contexts().film); };
    return hooks;
}

}  // namespace

Conversation::Conversation(app::App& app)
    : m_companion(app),
      m_replies(app.core().logger, m_companion, conversation::app_companion::app_emit(app), video_hooks(app),
                conversation::system_clocks()),
      m_presented(app.core().logger, m_companion, conversation::app_companion::app_emit(app), post_receipt(m_seams),
                  conversation::presented::timer_sleep()) {
    m_seams.set_chat_visible = [&app](bool open) { return chat_window::set_chat_visible(app, open); };
    m_seams.react = [&app](std::string_view trigger) {
        characters::actions::play_reaction(*app.contexts().characters, trigger, nlohmann::json());
    };
    m_seams.service = [&app] { return app.service(); };
}

void stop_conversation(app::App& app) {
    auto& conversation = app.conversation();
    auto queue = conversation.replies().reply_queue().lock_ignoring_poison();
    auto cleared = conversation::clear_reply_state(conversation.turn_slot(), conversation.turn_counter(),
                                              conversation.companion());
    auto cancelled = conversation.replies().cancel_reply_queue(*queue);
    for (const auto* outcome : {&cleared, &cancelled}) {
        if (*outcome) continue;
        log::log_event(app.core().logger, log::LogModule::conversation, log::LogLevel::warn,
                           "conversation_stop_failed", std::nullopt, nlohmann::json{{"error", outcome->error()}});
    }
}

}  // namespace tulv::conversation
