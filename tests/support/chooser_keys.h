// Picks a file in another program's GTK open dialog as a player would: the
// dialog found on the desktop, given the keyboard, Ctrl+L and the path typed,
// and Enter once the dialog has found the file. No portal runs under the
// tests' display, so GTK's own dialog comes up, named after the program when
// it has no title of its own.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

#include "support/pet_desktop.h"
#include "support/pet_stage.h"
#include "support/test_helpers.h"

namespace tulv::testing {

// Empty when `path` was picked in the dialog `program` shows, else what went
// wrong. `shot` names the picture of the dialog kept for a person to look at.
inline std::string pick_in_chooser(const pet_desktop::Desktop& desktop, pid_t program, const std::string& path,
                                   const std::string& shot) {
    using namespace std::chrono_literals;
    std::optional<std::pair<unsigned long, pet_desktop::Box>> dialog;
    if (!wait_until([&] { return (dialog = desktop.window("tulv", program)).has_value(); }, 60s))
        return "the open dialog did not come";
    const std::string id = std::to_string(dialog->first);
    // A desktop's window manager gives a new dialog the keyboard; none runs
    // here, so this does, then types as the player.
    if (std::system(("xdotool windowfocus --sync " + id).c_str()) != 0 || std::system("xdotool key ctrl+l") != 0 ||
        std::system(("xdotool type --delay 20 '" + path + "'").c_str()) != 0)
        return "xdotool failed";
    // The dialog looks the typed path up on its own threads and takes Enter
    // once it has found the file: its Open button, at the bottom right, then
    // draws its label dark instead of greyed out.
    const pet_desktop::Box& box = dialog->second;
    const pet_desktop::Box open{box.x + box.width - 88, box.y + box.height - 36, 78, 26};
    const auto open_ready = [&] {
        const auto picture = desktop.grab(open);
        return std::ranges::any_of(picture.pixels,
                                   [](pet_desktop::Rgb p) { return std::max({int(p.r), int(p.g), int(p.b)}) < 100; });
    };
    if (!wait_until(open_ready, 30s)) return "the dialog did not find " + path;
    keep_shot(desktop.grab(box), shot);
    if (std::system("xdotool key Return") != 0) return "xdotool failed";
    if (!wait_until([&] { return !desktop.window("tulv", program).has_value(); }, 30s)) return "the dialog stayed";
    return {};
}

}  // namespace tulv::testing
