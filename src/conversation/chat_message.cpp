#include "conversation/chat_message.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "conversation/context.h"
#include "core/core.h"
#include "conversation/conversation.h"
#include "conversation/deferred_log.h"
#include "conversation/turn_runner.h"
#include "commands/call.h"
#include "base/utf8.h"

namespace tulv::conversation::chat_message {

namespace to = turn_opener;

Result<std::string> check_message(std::string_view text) {
    const auto trimmed = utf8::trim_white_space(text);
    if (trimmed.empty()) return fail(std::string(kEmpty));
    if (utf8::length(trimmed) > kMessageLimit) return fail(std::string(kTooLong));
    return std::string(trimmed);
}

Result<> accept_chat_message(Context& ctx, std::string_view text, std::optional<std::string> delivery_id) {
    const std::string message = TRY(check_message(text));
    auto& conversation = ctx.conversation;
    // The lines logged under the lock are written after it is released.
    DeferLog held;
    // No outreach, summon or entrance starts between this message's checks
    // and its turn (the action lock comes before the reply queue).
    auto acting = ctx.core.action.lock();
    // Held to the end, so no reply is routed or dispatched while the message
    // decides what it cancels.
    auto queue = conversation.replies().reply_queue().lock_ignoring_poison();

    to::TurnOpener opener = delivery_id ? to::TurnOpener(to::MessageWithFile{message, *delivery_id})
                                        : to::TurnOpener(to::Message{message});
    if (!turn_runner::update_companion_state(ctx, std::move(opener))) {
        turn_runner::emit_system_line(ctx, turn_runner::kBusy);
        return fail(std::string(turn_runner::kBusy));
    }
    if (auto slot = conversation.turn_slot().lock()) (*slot)->last_routed.reset();

    TRY(conversation.replies().interrupt_replies(*queue, conversation::is_stop_phrase(message)));

    // The options of the line before are answered by this message.
    (void)conversation.companion().withdraw_reply_options();
    const auto& emit = conversation.replies().emit();
    if (emit) (void)emit("brain-message", nlohmann::json{{"role", "user"}, {"text", message}}, std::nullopt);
    return {};
}

Result<> send_message(const commands::Call& call, std::string text) {
    return accept_chat_message(call.context<Context>(), text, std::nullopt);
}

Result<> pick_reply_option(const commands::Call& call, std::string text) {
    auto& ctx = call.context<Context>();
    bool offered = false;
    {
        auto state = ctx.core.state.lock();
        if (!state) return fail(std::string(conversation::kStateBroken));
        const auto& options = (*state)->replyOptions;
        offered = std::find(options.begin(), options.end(), text) != options.end();
    }
    if (!offered) return fail(std::string(kOptionWithdrawn));
    return accept_chat_message(ctx, text, std::nullopt);
}

}  // namespace tulv::conversation::chat_message
