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
#include "base/guarded.h"

namespace tulv::core {
struct AppCore;
}
namespace tulv::shell {
class Pages;
}

namespace tulv::conversation {

struct Context;

// What the conversation needs of parts that come later or that tests replace.
struct Seams {
    // How long a message turn waits for the player's next lines.
    std::chrono::milliseconds merge_delay{300};
    // Opens or hides the chat window beside the pet (chat_window.h's
    // `set_chat_visible` unless a test replaces it).
    std::function<Result<>(bool open)> set_chat_visible;
    // The character's reaction to a trigger ("listening" when the chat
    // comes up); by default `play_reaction`.
    std::function<void(std::string_view trigger)> react;
    // The gateway's view of the application; by default the application's
    // own (none before the start-up wires it: turns fail as not configured).
    std::function<net::ServiceHandle()> service;
    // Whether a video reply's diagnostics context may go with its video
    // request: the player's delivery-diagnostics consent still belongs to
    // the signed-in account. Empty: never (no consent is read here yet).
    std::function<bool(const ReplyDiagnostics&)> delivery_consent_matches;
    // How often the watchdog of an unacknowledged video reply looks.
    std::chrono::steady_clock::duration ack_look = std::chrono::seconds(45);
};

class Conversation {
public:
    // The reply hooks and the default seams come with the context record
    // (`wire_conversation`).
    Conversation(core::AppCore& core, shell::Pages& pages);
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    conversation::Companion& companion() { return m_companion; }
    conversation::Replies& replies() { return m_replies; }
    conversation::presented::Presented& presented() { return m_presented; }
    Guarded<turn_slot::TurnSlot>& turn_slot() { return m_turn_slot; }
    std::atomic<std::uint64_t>& turn_counter() { return m_turn_counter; }
    chat_intent::Intent& intent() { return m_intent; }
    Seams& seams() { return m_seams; }
    // Set while a chat window build waits on the main loop.
    std::atomic<bool>& chat_opening() { return m_chat_opening; }

private:
    Seams m_seams;
    conversation::app_companion::AppCompanion m_companion;
    conversation::Replies m_replies;
    conversation::presented::Presented m_presented;
    Guarded<turn_slot::TurnSlot> m_turn_slot;
    std::atomic<std::uint64_t> m_turn_counter{0};
    chat_intent::Intent m_intent;
    std::atomic<bool> m_chat_opening{false};
};

// Fills the reply hooks (video generation, film window) and the default
// seams with the parts the context record reaches; once, before any command
// or task runs.
void wire_conversation(Context& ctx);

// At exit: the running turn and the messages waiting behind it are dropped,
// then every queued reply is cancelled, with the reply queue locked
// throughout. Failures are logged, never returned.
void stop_conversation(Context& ctx);

}  // namespace tulv::conversation
