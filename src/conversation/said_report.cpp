#include "conversation/said_report.h"

#include "conversation/context.h"
#include "core/core.h"
#include "conversation/conversation.h"
#include "commands/call.h"
#include "characters/entrance_commands.h"

namespace tulv::conversation::said_report {

Result<> reply_said(Context& ctx, const std::string& line_id) {
    // The entrance hears of its line first; its part never fails the command.
    characters::entrance::forward_said_line(ctx.characters, line_id);
    auto& conversation = ctx.conversation;
    std::optional<turn_slot::LastRouted> record;
    bool offer = false;
    {
        auto slot = conversation.turn_slot().lock();
        if (!slot) return fail(std::string(kConversationBroken));
        auto& last = (*slot)->last_routed;
        if (!last || last->request_id != line_id) return {};
        record = std::exchange(last, std::nullopt);
        const auto& running = (*slot)->running;
        const bool nothing_newer = !running.trigger || running.number == record->number;
        offer = !record->options.empty() && nothing_newer && (*slot)->pending.empty();
    }
    if (offer) {
        // Offered only to the character the line was said for.
        (void)conversation.companion().update([&](conversation::CompanionReplyState& s) {
            if (s.character_id != record->character_id) return false;
            s.reply_options = record->options;
            return true;
        });
        conversation.presented().spawn_state_refresh(ctx.runtime.executor(), record->options);
    }
    conversation.presented().spawn_turn_presented(ctx.runtime.executor(), record->request_id, record->character_id);
    return {};
}

Result<> reply_said_command(const commands::Call& call, std::string id) {
    return reply_said(call.context<Context>(), id);
}

}  // namespace tulv::conversation::said_report
