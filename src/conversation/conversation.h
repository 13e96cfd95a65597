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

#include "conversation/chat_intent.h"
#include "conversation/turn_slot.h"
#include "net/service_context.h"
#include "conversation/replies.h"
#include "conversation/app_companion.h"
#include "conversation/presented.h"
#include "conversation/seams.h"
#include "base/guarded.h"

namespace tulv::core {
struct AppCore;
}
namespace tulv::shell {
class Pages;
}

namespace tulv::conversation {

struct Context;

class Conversation {
public:
    // `hooks` and `seams` reach parts made later through closures that look
    // them up at the call; nothing of either is set afterwards.
    Conversation(core::AppCore& core, shell::Pages& pages, Seams seams, ReplyHooks hooks);
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    conversation::Companion& companion() { return m_companion; }
    conversation::Replies& replies() { return m_replies; }
    conversation::presented::Presented& presented() { return m_presented; }
    Guarded<turn_slot::TurnSlot>& turn_slot() { return m_turn_slot; }
    std::atomic<std::uint64_t>& turn_counter() { return m_turn_counter; }
    chat_intent::Intent& intent() { return m_intent; }
    const Seams& seams() const { return m_seams; }
    // The gateway's view of the application (the test's replacement when
    // it gave one; none before the start-up wires it: turns fail as not
    // configured).
    net::ServiceHandle service() const;
    // Set while a chat window build waits on the main loop.
    std::atomic<bool>& chat_opening() { return m_chat_opening; }

private:
    core::AppCore& m_core;
    const Seams m_seams;
    conversation::app_companion::AppCompanion m_companion;
    conversation::Replies m_replies;
    conversation::presented::Presented m_presented;
    Guarded<turn_slot::TurnSlot> m_turn_slot;
    std::atomic<std::uint64_t> m_turn_counter{0};
    chat_intent::Intent m_intent;
    std::atomic<bool> m_chat_opening{false};
};

// The reply hooks of the video generation and the film window, each
// reaching the conversation's record through `ctx` at the call (the record
// is made after the conversation). The delivery diagnostics' hooks are the
// caller's to add.
ReplyHooks reply_hooks(std::function<Context&()> ctx);

// At exit: the running turn and the messages waiting behind it are dropped,
// then every queued reply is cancelled, with the reply queue locked
// throughout. Failures are logged, never returned.
void stop_conversation(Context& ctx);

}  // namespace tulv::conversation
