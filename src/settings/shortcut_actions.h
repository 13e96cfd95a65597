// What the global shortcuts do: each shortcut of the program stands for an
// action, and an action reaches the program only if the program handles it.
// A key is grabbed only for an action that is handled: a grabbed key that
// does nothing is merely taken away from every other program. The handling
// comes with the features behind it (the application implements it); the
// settings store and check the shortcut texts whether or not their keys are
// grabbed.
//
// Main thread: actions run there, as the shortcut facility calls them.
#pragma once

#include <cstdint>

namespace tulv::settings {

enum class ShortcutAction : std::uint8_t { click_through, toggle_character, toggle_chat, summon, capture };

class ShortcutActions {
public:
    virtual ~ShortcutActions() = default;

    // Whether `action` is handled; the same answer for the whole run.
    virtual bool handles(ShortcutAction action) const = 0;
    // Does what `action` stands for; only for a handled one.
    virtual void run(ShortcutAction action) = 0;
};

}  // namespace tulv::settings
