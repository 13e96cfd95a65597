// Drives another program's GTK file dialog as a player would: the dialog
// found on the desktop, given the keyboard, a path pasted into its text
// entry and Enter. The path is pasted, not typed: while keys come one by one
// the entry completes each prefix against the folder (a loaded /tmp holds
// thousands of `tulv-test-*` folders) and, under load, dropped the keys
// that came while its completion popped up, keeping only "/tmp/tulv-t". A
// paste is one key and one insertion. No portal runs under the tests'
// display, so GTK's own dialog comes up, named after the program when it
// has no title of its own.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

#include "support/pet_desktop.h"
#include "support/pet_stage.h"
#include "support/test_helpers.h"

namespace tulv::testing {

namespace chooser_detail {

using Dialog = std::pair<unsigned long, pet_desktop::Box>;

// Gives the dialog `program` shows the keyboard (a desktop's window manager
// would; none runs here), presses `open_entry` when the entry must first be
// opened, and waits until the text entry at the dialog's top is on screen
// holding the keyboard. GTK hands an entry it opens the keyboard before the
// entry is mapped, and drops the keys that reach it until then: on a loaded
// machine the typed path lost its first characters. An entry on screen with
// the keyboard draws its focus ring, blue, across the top of the dialog.
// Empty when it does, else what went wrong.
inline std::string focus_entry(const pet_desktop::Desktop& desktop, pid_t program, const std::string& open_entry,
                               const std::string& shot, std::optional<Dialog>& dialog) {
    using namespace std::chrono_literals;
    if (!wait_until([&] { return (dialog = desktop.window("tulv", program)).has_value(); }, 60s))
        return "the dialog did not come";
    if (!desktop.focus(dialog->first)) return "xdotool failed";
    if (!open_entry.empty() && !desktop.press(open_entry)) return "xdotool failed";
    const pet_desktop::Box& box = dialog->second;
    const pet_desktop::Box top{box.x + box.width / 2, box.y, 1, 60};
    const auto entry_focused = [&] {
        return std::ranges::any_of(desktop.grab(top).pixels, [](pet_desktop::Rgb p) {
            return p.b > 200 && p.r < 100 && p.g > 100 && p.g < 170;
        });
    };
    if (!wait_until(entry_focused, 30s)) {
        return "the dialog's entry did not take the keyboard (" + keep_failure_shot(desktop.grab(box), shot + "_unfocused") +
               ")";
    }
    return {};
}

// Presses Enter and waits for the dialog to go.
inline std::string accept(const pet_desktop::Desktop& desktop, pid_t program) {
    using namespace std::chrono_literals;
    if (!desktop.press("Return")) return "xdotool failed";
    if (!wait_until([&] { return !desktop.window("tulv", program).has_value(); }, 30s)) return "the dialog stayed";
    return {};
}

}  // namespace chooser_detail

// Empty when `path` was picked in the open dialog `program` shows, else what
// went wrong: Ctrl+L, the path pasted, Enter once the dialog has found the
// file. `shot` names the picture of the dialog kept for a person to look at.
inline std::string pick_in_chooser(const pet_desktop::Desktop& desktop, pid_t program, const std::string& path,
                                   const std::string& shot) {
    using namespace std::chrono_literals;
    std::optional<chooser_detail::Dialog> dialog;
    if (auto failed = chooser_detail::focus_entry(desktop, program, "ctrl+l", shot, dialog); !failed.empty())
        return failed;
    if (!desktop.copy(path)) return "xclip failed";
    if (!desktop.press("ctrl+v")) return "xdotool failed";
    // The dialog looks the pasted path up on its own threads and takes Enter
    // once it has found the file: its Open button, at the bottom right, then
    // draws its label dark instead of greyed out.
    const pet_desktop::Box& box = dialog->second;
    const pet_desktop::Box open{box.x + box.width - 88, box.y + box.height - 36, 78, 26};
    const auto open_ready = [&] {
        const auto picture = desktop.grab(open);
        return std::ranges::any_of(picture.pixels,
                                   [](pet_desktop::Rgb p) { return std::max({int(p.r), int(p.g), int(p.b)}) < 100; });
    };
    if (!wait_until(open_ready, 30s)) {
        return "the dialog did not find " + path + " (" + keep_failure_shot(desktop.grab(box), shot + "_unfound") + ")";
    }
    keep_shot(desktop.grab(box), shot);
    return chooser_detail::accept(desktop, program);
}

// Empty when `path` was given as the name in the save dialog `program` shows,
// else what went wrong: the suggested name selected, the whole path pasted
// over it, Enter.
inline std::string name_in_save_dialog(const pet_desktop::Desktop& desktop, pid_t program, const std::string& path,
                                       const std::string& shot) {
    using namespace std::chrono_literals;
    std::optional<chooser_detail::Dialog> dialog;
    if (auto failed = chooser_detail::focus_entry(desktop, program, "", shot, dialog); !failed.empty()) return failed;
    if (!desktop.copy(path)) return "xclip failed";
    if (!desktop.press("ctrl+a") || !desktop.press("ctrl+v")) return "xdotool failed";
    // Enter must come after the pasted text, which the dialog asks the
    // clipboard for on its own time.
    if (!wait_until([&] { return desktop.clipboard_served(); }, 30s)) return "the dialog did not take the pasted path";
    keep_shot(desktop.grab(dialog->second), shot);
    return chooser_detail::accept(desktop, program);
}

}  // namespace tulv::testing
