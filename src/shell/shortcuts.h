// Global shortcuts: key combinations that reach the program whichever window
// has the keyboard focus.
//
// A shortcut is written as modifier names and one key joined by "+", for
// example "Ctrl+Alt+N" or "ctrl+shift+space": two to four of Cmd, Ctrl, Alt
// and Shift (letter case does not matter, each at most once) and one key (a
// letter, a digit, F1 to F12, Space or Enter). The settings check normalises
// the player's texts before they come here; this parser is the platform's and
// only maps a text to a key combination. Two shortcuts are equal when they
// hold the same modifiers and the same key, however they were written.
//
// Threads: `GlobalShortcuts` is used on the GTK main thread only; its handler
// is called there too. Parsing and formatting are pure and run anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::shell {

enum class Modifier : std::uint8_t {
    cmd = 1,  // the Windows/Command key; Super on X11
    ctrl = 2,
    alt = 4,
    shift = 8,
};

struct Shortcut {
    std::uint8_t modifiers = 0;  // bits of Modifier
    std::string key;             // "A".."Z", "0".."9", "F1".."F12", "Space", "Enter"

    bool has(Modifier m) const { return (modifiers & static_cast<std::uint8_t>(m)) != 0; }
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// The text in the system's own form: "Cmd", "Ctrl", "Alt", "Shift" in this
// order, then the key ("Ctrl+Shift+Space").
std::string shortcut_text(const Shortcut& shortcut);

// Reads a shortcut text; the error names what is wrong with it.
Result<Shortcut> parse_shortcut(std::string_view text);

// The GTK accelerator form that keybinder and menu labels take
// ("<Ctrl><Alt>n", "<Super><Shift>space", "<Ctrl><Shift>Return").
std::string gtk_accelerator(const Shortcut& shortcut);

enum class KeyState { pressed, released };

// Called on the main thread for every press of a registered shortcut. The
// X11 facility reports presses only; a held key repeats as further presses.
using ShortcutHandler = std::function<void(const Shortcut&, KeyState)>;

class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;

    // Replaces the handler. Events are delivered from the main loop, never from
    // inside `register_shortcut` or `unregister_shortcut`, so a handler may
    // change the registrations freely.
    virtual void set_handler(ShortcutHandler handler) = 0;

    // Takes the key combination for this program. Refused when it is already
    // registered here, or when another program holds it.
    virtual Result<> register_shortcut(const Shortcut& shortcut) = 0;

    // Gives the key combination back; refused when it is not registered here.
    virtual Result<> unregister_shortcut(const Shortcut& shortcut) = 0;

    virtual bool is_registered(const Shortcut& shortcut) const = 0;
};

}  // namespace tulv::shell
