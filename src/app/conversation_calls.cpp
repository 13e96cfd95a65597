#include "app/conversation_calls.h"

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/contexts.h"
#include "app/parts.h"
#include "characters/actions.h"
#include "characters/ambient.h"
#include "conversation/chat_window.h"
#include "conversation/context.h"
#include "conversation/later_pose.h"
#include "conversation/said_report.h"
#include "conversation/video_generation.h"
#include "core/core.h"
#include "diagnostics/context.h"
#include "diagnostics/delivery_reports.h"
#include "film/film.h"

namespace tulv::app {
namespace {

conversation::Context& talk(App& app) { return *app.contexts().conversation; }

}  // namespace

TaskHandle ConversationCalls::start_generation(conversation::ReplySegment segment, std::string request_id) {
    return conversation::video_generation::start_generation(talk(m_app), std::move(segment), std::move(request_id));
}

void ConversationCalls::stop_reply_stream(conversation::ReplyQueue& queue) {
    conversation::video_generation::stop_reply_stream(talk(m_app), queue);
}

// Every cancellation of the queue (a new mode, character or configuration,
// the exit) also puts the film window away.
void ConversationCalls::close_film() { film::close_film(talk(m_app).film); }

void ConversationCalls::release_reply_stream(std::string stream_key) {
    conversation::video_generation::release_reply_stream(talk(m_app), std::move(stream_key));
}

Result<> ConversationCalls::reply_said(const std::string& exchange_id) {
    return conversation::said_report::reply_said(talk(m_app), exchange_id);
}

void ConversationCalls::start_pose_change(const conversation::turn_events::LaterPose& pose) {
    conversation::later_pose::spawn_change_later(talk(m_app), pose);
}

void ConversationCalls::prepare_later_action(conversation::ReplyQueue& queue, const conversation::ReplySource& source,
                                             const conversation::turn_events::LaterAction& later) {
    conversation::video_generation::prepare_later_action(talk(m_app), queue, source, later);
}

// Under the reply queue's lock: the rotation takes the companion state's and
// then the media's, which come after it in the lock order.
void ConversationCalls::rotate_idle_pose() { characters::ambient::rotate_idle_pose(*m_app.contexts().characters); }

Result<std::optional<conversation::ReplyDiagnostics>> ConversationCalls::diagnostics_context(
    const std::string& exchange_id, const std::string& delivery_id) {
    return diagnostics::delivery::open_delivery_context(*m_app.contexts().diagnostics, exchange_id, delivery_id);
}

void ConversationCalls::record_diagnostic(const conversation::ReplyDiagnostics& context,
                                          std::string_view character_id, std::string_view,
                                          conversation::DeliveryState state, std::optional<std::string_view> stage,
                                          std::optional<std::string_view> reason) {
    diagnostics::delivery::record_delivery_diagnostic(*m_app.contexts().diagnostics, context, character_id, state,
                                                      stage, reason);
}

bool ConversationCalls::delivery_consent_matches(const conversation::ReplyDiagnostics& context) {
    return diagnostics::delivery::delivery_consent_matches(*m_app.contexts().diagnostics, context);
}

Result<> ConversationCalls::set_chat_visible(bool open) {
    return conversation::chat_window::set_chat_visible(talk(m_app), open);
}

void ConversationCalls::react(std::string_view trigger) {
    characters::actions::play_reaction(talk(m_app).characters, trigger, nlohmann::json());
}

net::ServiceHandle ConversationCalls::service() { return m_app.core().service(); }

ConversationWiring::ConversationWiring(App& app, Parts& parts)
    : m_own(app),
      m_given_diagnostics(std::move(parts.delivery_diagnostics)),
      m_given_chat_show(std::move(parts.chat_show)),
      m_given_reactions(std::move(parts.reactions)),
      m_given_gateway(std::move(parts.gateway)) {}

conversation::Calls ConversationWiring::calls() {
    return {
        .effects = m_own,
        .diagnostics = given_or<conversation::DeliveryDiagnostics>(m_given_diagnostics, m_own),
        .chat_show = given_or<conversation::ChatShow>(m_given_chat_show, m_own),
        .reactions = given_or<conversation::Reactions>(m_given_reactions, m_own),
        .gateway = given_or<conversation::Gateway>(m_given_gateway, m_own),
    };
}

}  // namespace tulv::app
