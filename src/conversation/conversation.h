// The conversation's shared state, owned by the application object for the
// whole process: the companion seen by the reply code, the reply queue and
// delivery records (`Replies`), the tasks after a said line (`Presented`),
// the turn slot with its counter, and the chat window's pending intent.
// Created with the application, before any command or task runs; it starts
// nothing itself. Lock order everywhere: reply queue, turn slot, companion
// state, delivery records; the two intent locks stand apart.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/guarded.h"
#include "conversation/app_companion.h"
#include "conversation/chat_intent.h"
#include "conversation/presented.h"
#include "conversation/replies.h"
#include "conversation/seams.h"
#include "conversation/turn_slot.h"
#include "core/forward.h"
#include "net/service_context.h"

namespace tulv::shell {
class Pages;
}

namespace tulv::conversation {

struct Context;

// The calls beyond the conversation, made before it and alive as long.
struct Calls {
    ReplyEffects& effects;
    DeliveryDiagnostics& diagnostics;
    ChatShow& chat_show;
    Reactions& reactions;
    Gateway& gateway;
};

class Conversation {
public:
    // Each of `calls` reaches the parts made later at the call; nothing is
    // set afterwards.
    Conversation(core::AppCore& core, shell::Pages& pages, Tunables tunables, Calls calls);
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    conversation::Companion& companion() { return m_companion; }
    conversation::Replies& replies() { return m_replies; }
    conversation::presented::Presented& presented() { return m_presented; }
    Guarded<turn_slot::TurnSlot>& turn_slot() { return m_turn_slot; }
    std::atomic<std::uint64_t>& turn_counter() { return m_turn_counter; }
    chat_intent::Intent& intent() { return m_intent; }
    const Tunables& tunables() const { return m_tunables; }
    ChatShow& chat_show() const { return m_calls.chat_show; }
    Reactions& reactions() const { return m_calls.reactions; }
    // The gateway's view of the application (none before the start-up
    // wires it: turns fail as not configured).
    net::ServiceHandle service() const { return m_calls.gateway.service(); }
    // Set while a chat window build waits on the main loop.
    std::atomic<bool>& chat_opening() { return m_chat_opening; }

private:
    const Tunables m_tunables;
    const Calls m_calls;
    SystemClocks m_clocks;
    conversation::app_companion::AppCompanion m_companion;
    conversation::Replies m_replies;
    conversation::presented::Presented m_presented;
    Guarded<turn_slot::TurnSlot> m_turn_slot;
    std::atomic<std::uint64_t> m_turn_counter{0};
    chat_intent::Intent m_intent;
    std::atomic<bool> m_chat_opening{false};
};

// At exit: the running turn and the messages waiting behind it are dropped,
// then every queued reply is cancelled, with the reply queue locked
// throughout. Failures are logged, never returned.
void stop_conversation(Context& ctx);

}  // namespace tulv::conversation
