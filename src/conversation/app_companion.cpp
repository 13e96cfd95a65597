#include "conversation/app_companion.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "core/state.h"
#include "core/core.h"
#include "shell/pages.h"

namespace tulv::conversation::app_companion {
namespace {

Phase phase_of(core::ReplyPhase phase) {
    switch (phase) {
        case core::ReplyPhase::idle: return Phase::idle;
        case core::ReplyPhase::generating: return Phase::generating;
        case core::ReplyPhase::ready: return Phase::ready;
        case core::ReplyPhase::failed: return Phase::failed;
    }
    return Phase::idle;
}

core::ReplyPhase snapshot_phase(Phase phase) {
    switch (phase) {
        case Phase::idle: return core::ReplyPhase::idle;
        case Phase::generating: return core::ReplyPhase::generating;
        case Phase::ready: return core::ReplyPhase::ready;
        case Phase::failed: return core::ReplyPhase::failed;
    }
    return core::ReplyPhase::idle;
}

std::optional<std::string> unless_empty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

CompanionReplyState from_snapshot(const core::AppSnapshot& s) {
    CompanionReplyState out;
    out.character_id = s.characterId;
    out.phase = phase_of(s.phase);
    out.request_id = s.requestId;
    out.clip = Clip{s.clip.requestId, s.clip.path.value_or(""), s.clip.stream.value_or(""), s.clip.label};
    out.latency_ms = s.latencyMs;
    out.error = s.error;
    out.message = s.message;
    out.reply_pending = s.replyPending;
    out.reply_request_id = s.replyRequestId;
    out.reply_options = s.replyOptions;
    out.pending_action = s.action_id;
    out.chat_busy = s.chat.busy;
    out.overlay_visible = s.overlayVisible;
    out.frozen = s.frozen;
    out.quiet = s.quiet;
    return out;
}

void into_snapshot(const CompanionReplyState& before, const CompanionReplyState& after, core::AppSnapshot& s) {
    s.characterId = after.character_id;
    s.phase = snapshot_phase(after.phase);
    s.requestId = after.request_id;
    if (!(after.clip == before.clip))
        s.clip = core::Clip{after.clip.request_id, unless_empty(after.clip.path), unless_empty(after.clip.stream),
                           after.clip.label};
    s.latencyMs = after.latency_ms;
    s.error = after.error;
    s.message = after.message;
    // The snapshot counts in 32 bits; the queue never holds more than 16.
    s.replyPending = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(after.reply_pending, std::numeric_limits<std::uint32_t>::max()));
    s.replyRequestId = after.reply_request_id;
    s.replyOptions = after.reply_options;
    s.action_id = after.pending_action;
    s.chat.busy = after.chat_busy;
}

Result<CompanionReplyState> AppCompanion::read() {
    auto state = m_core.state.lock();
    if (!state) return fail(std::string(kStateBroken));
    return from_snapshot(**state);
}

Result<bool> AppCompanion::update(const std::function<bool(CompanionReplyState&)>& apply) {
    core::AppSnapshot copy;
    {
        auto state = m_core.state.lock();
        if (!state) return fail(std::string(kCompanionNotUpdated));
        const CompanionReplyState before = from_snapshot(**state);
        CompanionReplyState after = before;
        if (!apply(after)) return false;
        into_snapshot(before, after, **state);
        if (m_core.state_steps) m_core.state_steps->pick_idle(**state);
        (*state)->revision = core::next_revision((*state)->revision);
        copy = **state;
    }
    core::emit_app_state(m_core, copy);
    return true;
}

EmitEvent app_emit(shell::Pages& pages) {
    return [&pages](std::string_view event, const nlohmann::json& payload,
                  std::optional<std::string> window) -> Result<> {
        try {
            if (window) pages.emit_to(std::move(*window), std::string(event), payload.dump());
            else pages.emit(std::string(event), payload.dump());
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        return {};
    };
}

}  // namespace tulv::conversation::app_companion
