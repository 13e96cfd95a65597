// What the tray menu's entries do. The icon hands the chosen entry's id to
// `on_tray_menu`; while an urgent update installs every entry but "quit"
// only brings the update window forward (no refresh follows), and before
// sign-in every entry but "quit" and "restart" only brings up the login
// window. A failed action is logged as
// `tray_action_failed` {id, error}, and a forced tray refresh follows every
// choice so that marks and texts show what really happened (a "mute" whose
// save failed keeps its old mark).
//
// Main thread. Entries that write the settings file (mute, music, the quiet
// entries) do so on the blocking pool and refresh after it; the capture
// entries start the capture after 250 ms, once the menu has left the screen.
#pragma once

#include <chrono>
#include <string>

namespace tulv::tray {

struct Context;

inline constexpr std::chrono::milliseconds kTrayCaptureDelay{250};

void on_tray_menu(Context& ctx, const std::string& id);

}  // namespace tulv::tray
