#include "tray/tray_view.h"

#include <fmt/format.h>

#include "settings/locale_store.h"

namespace tulv::tray {
namespace {

enum TextIndex : std::size_t {
    restart_text,
    show_text,
    hide_text,
    reset_position_text,
    click_through_text,
    mute_text,
    music_text,
    capture_area_text,
    capture_full_text,
    capture_last_text,
    quiet_text,
    quiet_hour_text,
    quiet_morning_text,
    quiet_forever_text,
    quiet_off_text,
    quiet_fullscreen_text,
    settings_text,
    quit_text,
};

constexpr std::array<std::string_view, kTrayTextCount> kTextKeys = {
    "tray.restartToUpdate", "tray.show",         "tray.hide",          "tray.resetPosition", "tray.clickThrough",
    "settings.mute",        "settings.music",    "capture.tray",       "capture.trayFull",   "capture.trayLast",
    "tray.quiet",           "tray.quietHour",    "tray.quietMorning",  "tray.quietForever",  "tray.quietOff",
    "settings.quietFullscreen", "tray.settings", "tray.quit",
};

shell::TrayMenuEntry menu_entry(shell::TrayEntryKind kind, std::string id, std::string text,
                                std::optional<std::string_view> accelerator = std::nullopt) {
    shell::TrayMenuEntry entry;
    entry.kind = kind;
    entry.id = std::move(id);
    entry.text = std::move(text);
    if (accelerator) entry.accelerator = shell::parse_shortcut(*accelerator).value();
    return entry;
}

shell::TrayMenuEntry item(std::string id, std::string text) {
    return menu_entry(shell::TrayEntryKind::item, std::move(id), std::move(text));
}

shell::TrayMenuEntry check_item(std::string id, std::string text) {
    return menu_entry(shell::TrayEntryKind::check_item, std::move(id), std::move(text));
}

shell::TrayMenuEntry separator() {
    shell::TrayMenuEntry entry;
    entry.kind = shell::TrayEntryKind::separator;
    return entry;
}

// The capture shortcut as the accelerator shown beside "capture-area"; none
// when the stored text is not a key combination.
std::optional<shell::Shortcut> capture_accelerator(const std::string& text) {
    auto parsed = shell::parse_shortcut(text);
    if (!parsed) return std::nullopt;
    return *parsed;
}

}  // namespace

Result<std::string> tray_text(settings::locale_store::LocaleState& locale, std::string_view key) {
    if (auto text = settings::locale_store::player_text(locale, key)) return std::move(*text);
    return fail(fmt::format("托盘文案缺 {}。", key));
}

Result<TrayTexts> tray_texts(settings::locale_store::LocaleState& locale) {
    TrayTexts texts;
    for (std::size_t i = 0; i < kTrayTextCount; ++i) texts[i] = TRY(tray_text(locale, kTextKeys[i]));
    return texts;
}

shell::TrayMenu build_tray_menu(const TrayTexts& texts) {
    using shell::TrayEntryKind;
    auto quiet = menu_entry(TrayEntryKind::submenu, "quiet", texts[quiet_text]);
    quiet.children = {item("quiet-hour", texts[quiet_hour_text]), item("quiet-morning", texts[quiet_morning_text]),
                      item("quiet-forever", texts[quiet_forever_text]), item("quiet-off", texts[quiet_off_text]),
                      separator(), check_item("quiet-fullscreen", texts[quiet_fullscreen_text])};
    return {
        menu_entry(TrayEntryKind::item, "toggle", texts[hide_text], "Ctrl+Shift+H"),
        item("reset-position", texts[reset_position_text]),
        menu_entry(TrayEntryKind::check_item, "click-through", texts[click_through_text], "Ctrl+Shift+Space"),
        check_item("mute", texts[mute_text]),
        check_item("music", texts[music_text]),
        std::move(quiet),
        separator(),
        item("capture-area", texts[capture_area_text]),
        item("capture-full", texts[capture_full_text]),
        item("capture-last", texts[capture_last_text]),
        separator(),
        item("settings", texts[settings_text]),
        item("quit", texts[quit_text]),
    };
}

shell::TrayMenuEntry restart_entry(const TrayTexts& texts) { return item("restart", texts[restart_text]); }

Result<> bring_menu_in_line(shell::TrayIcon& icon, const TrayView& view, const TrayTexts& texts) {
    const auto text = [&](std::string_view id, TextIndex index) { return icon.set_entry_text(id, texts[index]); };
    const auto check = [&](std::string_view id, TextIndex index, bool checked) -> Result<> {
        TRY(text(id, index));
        return icon.set_entry_checked(id, checked);
    };
    if (view.update_waiting) TRY(text("restart", restart_text));
    TRY(text("toggle", view.overlay_visible ? hide_text : show_text));
    TRY(text("reset-position", reset_position_text));
    TRY(check("click-through", click_through_text, view.click_through));
    TRY(check("mute", mute_text, view.muted));
    TRY(check("music", music_text, view.music));
    TRY(text("capture-area", capture_area_text));
    TRY(icon.set_entry_accelerator("capture-area", capture_accelerator(view.capture_shortcut)));
    TRY(text("capture-full", capture_full_text));
    TRY(text("capture-last", capture_last_text));
    TRY(text("quiet", quiet_text));
    TRY(text("quiet-hour", quiet_hour_text));
    TRY(text("quiet-morning", quiet_morning_text));
    TRY(text("quiet-forever", quiet_forever_text));
    TRY(text("quiet-off", quiet_off_text));
    TRY(icon.set_entry_enabled("quiet-off", view.quiet_active));
    TRY(check("quiet-fullscreen", quiet_fullscreen_text, view.quiet_when_fullscreen));
    TRY(text("settings", settings_text));
    return text("quit", quit_text);
}

}  // namespace tulv::tray
