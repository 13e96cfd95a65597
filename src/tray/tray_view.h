// The tray menu as the player sees it: what it depends on (`TrayView`), its
// eighteen texts from the player's text catalogue, the menu built once with
// every entry, and the one pass that brings texts, check marks, the enabled
// state of "quiet-off" and the capture accelerator in line with a view.
//
// Entries are addressed by id ("toggle", "mute", "quiet-hour", ...), which is
// also what a chosen entry hands to the tray actions. Pure apart from the
// icon it is given; the main thread, where the tray lives.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/tray.h"

namespace tulv::settings::locale_store {
struct LocaleState;
}

namespace tulv::tray {

// What the menu shows; two equal views show the same menu.
struct TrayView {
    std::string locale;
    std::string capture_shortcut;
    bool overlay_visible = false;
    bool click_through = false;
    bool muted = false;
    bool music = false;
    bool quiet_active = false;
    bool quiet_when_fullscreen = false;
    bool update_waiting = false;
    bool operator==(const TrayView&) const = default;
};

inline constexpr std::size_t kTrayTextCount = 18;
using TrayTexts = std::array<std::string, kTrayTextCount>;

// The text of `key` in the player's chosen language, without falling back
// to another language: "托盘文案缺 " + key + "。" when it has none.
Result<std::string> tray_text(settings::locale_store::LocaleState& locale, std::string_view key);

// The eighteen texts in their fixed order; the first missing key fails.
Result<TrayTexts> tray_texts(settings::locale_store::LocaleState& locale);

// The whole menu with every entry ("toggle" reads "hide"), without
// "restart", which `restart_entry` gives when an update waits.
shell::TrayMenu build_tray_menu(const TrayTexts& texts);
shell::TrayMenuEntry restart_entry(const TrayTexts& texts);

// Sets every text and state of the menu on the icon from the view, in menu
// order; the first refusal of the icon is the error.
Result<> bring_menu_in_line(shell::TrayIcon& icon, const TrayView& view, const TrayTexts& texts);

}  // namespace tulv::tray
