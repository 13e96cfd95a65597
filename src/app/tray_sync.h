// The tray refresh: brings the tray icon in line with the rest of the
// program. Anyone asks for one with `post_tray_sync`, from any thread (after
// each publication of the companion state, after a settings save or a locale
// change); the refresh itself runs later on the main thread, which alone
// touches the tray, and nobody waits for it.
//
// An unforced refresh changes only what differs from what it set last, so
// running one after every state change stays cheap. Today the icon shows the
// product's name as its tooltip; the character's name and avatar and the full
// menu, with the forced refresh that the menu's actions ask for, join once
// the character catalogue and the tray menu exist.
#pragma once

#include <optional>
#include <string>

namespace tulv::app {

class App;

// What the refresh set last. Made by the setup step just before the tray
// icon; main thread only.
struct TrayState {
    // The tooltip last set on the icon; none before the first refresh.
    std::optional<std::string> tooltip;
};

// Queues one unforced refresh onto the main thread and returns at once.
void post_tray_sync(App& app);

// The refresh; main thread only. Does nothing before the setup step; a tray
// icon that is missing or refuses the tooltip is logged as
// `tray_avatar_failed` and tried again at the next refresh.
void sync_tray(App& app);

}  // namespace tulv::app
