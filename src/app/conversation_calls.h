// What the conversation calls beyond itself, as the application makes it:
// the video replies' generation and streams, the film window, the said
// report, the later poses and actions, the delivery diagnostics, the chat
// window, the character's reaction and the gateway. Each interface is
// declared by the conversation (conversation/replies.h, conversation/seams.h).
//
// Made with the application, before the conversation; each call reaches its
// owner's record, made later, at the call. Threads as each interface says.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/runtime.h"
#include "conversation/conversation.h"
#include "conversation/replies.h"
#include "conversation/seams.h"
#include "net/service_context.h"

namespace tulv::app {

class App;
struct Parts;

class ConversationCalls final : public conversation::ReplyEffects,
                                public conversation::DeliveryDiagnostics,
                                public conversation::ChatShow,
                                public conversation::Reactions,
                                public conversation::Gateway {
public:
    explicit ConversationCalls(App& app) : m_app(app) {}

    TaskHandle start_generation(conversation::ReplySegment segment, std::string request_id) override;
    void stop_reply_stream(conversation::ReplyQueue& queue) override;
    void close_film() override;
    void release_reply_stream(std::string stream_key) override;
    Result<> reply_said(const std::string& exchange_id) override;
    void start_pose_change(const conversation::turn_events::LaterPose& pose) override;
    void prepare_later_action(conversation::ReplyQueue& queue, const conversation::ReplySource& source,
                              const conversation::turn_events::LaterAction& later) override;
    void rotate_idle_pose() override;

    Result<std::optional<conversation::ReplyDiagnostics>> diagnostics_context(const std::string& exchange_id,
                                                                              const std::string& delivery_id) override;
    void record_diagnostic(const conversation::ReplyDiagnostics& context, std::string_view character_id,
                           std::string_view exchange_id, conversation::DeliveryState state,
                           std::optional<std::string_view> stage, std::optional<std::string_view> reason) override;
    bool delivery_consent_matches(const conversation::ReplyDiagnostics& context) override;

    Result<> set_chat_visible(bool open) override;
    void react(std::string_view trigger) override;
    net::ServiceHandle service() override;

private:
    App& m_app;
};

// The conversation's calls: each one a test gave (app/parts.h), else the
// application's own.
class ConversationWiring {
public:
    // Takes the given calls out of `parts`.
    ConversationWiring(App& app, Parts& parts);

    conversation::Calls calls();

private:
    ConversationCalls m_own;
    const std::shared_ptr<conversation::DeliveryDiagnostics> m_given_diagnostics;
    const std::shared_ptr<conversation::ChatShow> m_given_chat_show;
    const std::shared_ptr<conversation::Reactions> m_given_reactions;
    const std::shared_ptr<conversation::Gateway> m_given_gateway;
};

}  // namespace tulv::app
