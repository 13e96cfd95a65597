// What the global shortcuts do: each shortcut of the program stands for an
// action, and an action reaches the program only through its handler. A key
// is grabbed only for an action that has a handler: a grabbed key that does
// nothing is merely taken away from every other program. The handlers come
// with the features behind them; the settings store and check the shortcut
// texts whether or not their keys are grabbed.
//
// Main thread: handlers run there, as the shortcut facility calls them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace tulv::settings {

enum class ShortcutAction : std::uint8_t { click_through, toggle_character, toggle_chat, summon, capture };

using ShortcutHandlers = std::map<ShortcutAction, std::function<void()>>;

inline bool has_handler(const ShortcutHandlers& handlers, ShortcutAction action) {
    const auto found = handlers.find(action);
    return found != handlers.end() && found->second;
}

}  // namespace tulv::settings
