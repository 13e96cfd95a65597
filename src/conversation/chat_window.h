// The chat window beside the character: opening it, showing and hiding it,
// keeping it beside the pet when the pet moves, keeping the companion
// state's `chatOpen` true to what is on screen, and clearing the chat's
// transient state when the window goes away.
//
// The window is built on the main loop (GTK is touched there only): a show
// that finds no chat window answers at once and posts the build; an
// "opening" mark makes two quick shows build one window. `chatOpen` turns
// true only once the built window stands beside the character.
//
// Main thread, except `chat_position` (pure, any thread).
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "characters/character_box.h"
#include "pet/dock_geometry.h"
#include "pet/pet_window.h"
#include "shell/geometry.h"

namespace tulv::commands {
struct Call;
}

namespace tulv::conversation {
struct Context;
}

namespace tulv::conversation::chat_window {

inline constexpr std::string_view kChatLabel = "chat";
inline constexpr std::string_view kChatShownEvent = "chat-shown";
inline constexpr std::string_view kChatHiddenEvent = "chat-hidden";
// A work area, in the same physical pixels as her box.
using Area = characters::BoxF;

// The part of her box that her drawn shape takes, physical px: the pet
// page's hit shape `shape` (in page units over the window at `window` of
// physical size `size`), only where it meets the box, so the
// bubbles and buttons at her side do not count. The whole box while the page
// has sent no shape or it draws nothing there.
characters::BoxF drawn_part(const characters::BoxF& box, const pet::HitShape* shape, shell::PhysicalPosition window,
                            shell::PhysicalSize size);

// Where a chat window of outer size `chat` stands beside her drawn part
// `her` inside the work area: against it on the side with more room (a tie
// goes right), never over it, bottoms aligned, held inside the area (a
// window larger than the area sits at its left or top edge; only a display
// too narrow for either side brings it over her).
shell::PhysicalPosition chat_position(const characters::BoxF& her, shell::PhysicalSize chat, const Area& work);

// Moves the chat window beside the pet's character, or centres it on its
// display when the pet window is missing or on no display.
Result<> place_chat_window(Context& ctx);

// Her page sent a new shape: a shown chat that her drawn part now reaches
// into is placed beside her again, and answers where it now stands. A chat
// clear of her stays where it is: her page sends a shape at each change of
// her pose, most often while the pointer is near her, where the chat is, and
// a chat placed again at each would slide out from under the pointer.
Result<std::optional<characters::BoxF>> clear_chat_of_her(Context& ctx);

// Shows (builds on first use) or hides the chat window.
Result<> set_chat_visible(Context& ctx, bool visible);
// The same as the companion's own calls make it (the start, the chat
// intent, the pet putting the chat away): through the conversation's
// `ChatShow` (seams.h), which a test may replace.
Result<> open_or_hide_chat(Context& ctx, bool open);

// The chat window was hidden or destroyed: pending intent, the chat's hit
// shape, `chatOpen` and `dayContext` go; the unsent text stays. Never fails.
void chat_window_closed(Context& ctx);

// Places the chat window again when it exists and is shown; a failure is
// logged as "chat_follow_failed".
void chat_follow_pet(Context& ctx);

// The shortcut: opens the chat when `chatOpen` is false, hides it otherwise.
void toggle_chat(Context& ctx);

// The command `set_chat_open` {open}.
Result<> set_chat_open(const commands::Call& call, bool open);

}  // namespace tulv::conversation::chat_window
