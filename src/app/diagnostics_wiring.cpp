#include "app/diagnostics_wiring.h"

#include "app/app.h"
#include "conversation/conversation.h"
#include "conversation/replies.h"
#include "diagnostics/context.h"

namespace tulv::app {
namespace {

// Each member of `given` left empty takes the application's own.
template <class... Member>
void keep_given(conversation::ReplyHooks& given, conversation::ReplyHooks& own, Member... members) {
    ((given.*members ? void() : void(given.*members = std::move(own.*members))), ...);
}

}  // namespace

conversation::ReplyHooks conversation_reply_hooks(App& app, conversation::ReplyHooks given) {
    auto hooks = conversation::reply_hooks([&app]() -> conversation::Context& { return *app.contexts().conversation; });
    hooks.diagnostics_context = [&app](const std::string& exchange_id, const std::string& delivery_id) {
        return diagnostics::delivery::open_delivery_context(*app.contexts().diagnostics, exchange_id, delivery_id);
    };
    hooks.record_diagnostic = [&app](const conversation::ReplyDiagnostics& context, std::string_view character_id,
                                     std::string_view, conversation::DeliveryState state,
                                     std::optional<std::string_view> stage, std::optional<std::string_view> reason) {
        diagnostics::delivery::record_delivery_diagnostic(*app.contexts().diagnostics, context, character_id, state,
                                                          stage, reason);
    };
    using H = conversation::ReplyHooks;
    keep_given(given, hooks, &H::start_generation, &H::stop_reply_stream, &H::close_film, &H::release_reply_stream,
               &H::reply_said, &H::start_pose_change, &H::prepare_later_action, &H::rotate_idle_pose,
               &H::diagnostics_context, &H::record_diagnostic);
    return given;
}

conversation::Seams conversation_seams(App& app, conversation::Seams given) {
    if (!given.delivery_consent_matches)
        given.delivery_consent_matches = [&app](const conversation::ReplyDiagnostics& context) {
            return diagnostics::delivery::delivery_consent_matches(*app.contexts().diagnostics, context);
        };
    return given;
}

}  // namespace tulv::app
