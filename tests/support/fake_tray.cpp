#include "support/fake_tray.h"

#include <utility>

namespace tulv::testing {

FakeTrayIcon::FakeTrayIcon(FakeTray& tray, std::string id, std::string tooltip,
                           std::optional<shell::TrayImage> image, shell::TrayMenuModel menu,
                           shell::TrayMenuHandler handler)
    : m_tray(tray),
      m_id(std::move(id)),
      m_tooltip(std::move(tooltip)),
      m_image(std::move(image)),
      m_menu(std::move(menu)),
      m_handler(std::move(handler)) {}

Result<> FakeTrayIcon::begin(std::string call) { return m_tray.begin(call.insert(call.find(' ') + 1, m_id + " ")); }

Result<> FakeTrayIcon::set_tooltip(std::string_view text) {
    TRY(begin("set_tooltip " + std::string(text)));
    TRY(shell::check_tray_text(text));
    m_tooltip = text;
    return {};
}

Result<> FakeTrayIcon::set_image(const shell::TrayImage& image) {
    TRY(begin("set_image " + std::to_string(image.width) + "x" + std::to_string(image.height)));
    TRY(shell::check_tray_image(image));
    m_image = image;
    return {};
}

Result<> FakeTrayIcon::set_menu(shell::TrayMenu menu) {
    TRY(begin("set_menu " + std::to_string(menu.size())));
    m_menu = TRY(shell::TrayMenuModel::build(std::move(menu)));
    return {};
}

Result<> FakeTrayIcon::insert_entry(std::size_t position, shell::TrayMenuEntry entry) {
    TRY(begin("insert_entry " + entry.id + " " + std::to_string(position)));
    return m_menu.insert(position, std::move(entry));
}

Result<> FakeTrayIcon::set_entry_text(std::string_view entry_id, std::string_view text) {
    TRY(begin("set_entry_text " + std::string(entry_id) + " " + std::string(text)));
    return m_menu.set_text(entry_id, text);
}

Result<> FakeTrayIcon::set_entry_checked(std::string_view entry_id, bool checked) {
    TRY(begin("set_entry_checked " + std::string(entry_id) + (checked ? " true" : " false")));
    return m_menu.set_checked(entry_id, checked);
}

Result<> FakeTrayIcon::set_entry_enabled(std::string_view entry_id, bool enabled) {
    TRY(begin("set_entry_enabled " + std::string(entry_id) + (enabled ? " true" : " false")));
    return m_menu.set_enabled(entry_id, enabled);
}

Result<> FakeTrayIcon::set_entry_accelerator(std::string_view entry_id, std::optional<shell::Shortcut> accelerator) {
    TRY(begin("set_entry_accelerator " + std::string(entry_id) + " " +
              (accelerator ? shell::shortcut_text(*accelerator) : "none")));
    return m_menu.set_accelerator(entry_id, std::move(accelerator));
}

Result<> FakeTrayIcon::set_visible(bool visible) {
    TRY(begin(std::string("set_visible ") + (visible ? "true" : "false")));
    m_visible = visible;
    return {};
}

bool FakeTrayIcon::choose(std::string_view entry_id) {
    auto found = m_menu.find(entry_id);
    if (!found) return false;
    const shell::TrayMenuEntry& chosen = **found;
    if (!chosen.enabled || chosen.kind == shell::TrayEntryKind::submenu || !m_handler) return false;
    if (chosen.kind == shell::TrayEntryKind::check_item) (void)m_menu.set_checked(entry_id, !chosen.checked);
    auto handler = m_handler;  // the handler may remove this icon
    handler(std::string(entry_id));
    return true;
}

const shell::TrayMenuEntry* FakeTrayIcon::entry(std::string_view entry_id) const {
    auto found = m_menu.find(entry_id);
    return found ? *found : nullptr;
}

Result<> FakeTray::begin(std::string call) {
    m_calls.push_back(std::move(call));
    if (m_fail_next) return fail(*std::exchange(m_fail_next, std::nullopt));
    return {};
}

Result<shell::TrayIcon*> FakeTray::create_icon(shell::TrayIconOptions options) {
    TRY(begin("create " + options.id));
    TRY(shell::check_tray_icon_options(options));
    if (m_icons.contains(options.id)) return fail("托盘图标“" + options.id + "”已经存在。");
    auto menu = TRY(shell::TrayMenuModel::build(std::move(options.menu)));
    auto icon = std::make_unique<FakeTrayIcon>(*this, options.id, std::move(options.tooltip),
                                               std::move(options.image), std::move(menu),
                                               std::move(options.on_menu));
    shell::TrayIcon* made = icon.get();
    m_icons.emplace(options.id, std::move(icon));
    return made;
}

shell::TrayIcon* FakeTray::find_icon(std::string_view id) {
    ++m_lookups[std::string(id)];
    return icon(id);
}

std::size_t FakeTray::lookups(std::string_view id) const {
    const auto it = m_lookups.find(id);
    return it == m_lookups.end() ? 0 : it->second;
}

FakeTrayIcon* FakeTray::icon(std::string_view id) {
    auto it = m_icons.find(id);
    return it == m_icons.end() ? nullptr : it->second.get();
}

Result<> FakeTray::remove_icon(std::string_view id) {
    TRY(begin("remove " + std::string(id)));
    auto it = m_icons.find(id);
    if (it == m_icons.end()) return fail("托盘图标“" + std::string(id) + "”不存在。");
    m_icons.erase(it);
    return {};
}

}  // namespace tulv::testing
