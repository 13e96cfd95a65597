// The tray for core tests: keeps each icon's tooltip, image, menu and
// visibility as data, records every call, fails the next call on demand, and
// lets a test choose a menu entry as the player would.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/tray.h"
#include "shell/tray_menu.h"

namespace tulv::testing {

class FakeTray;

class FakeTrayIcon final : public shell::TrayIcon {
public:
    FakeTrayIcon(FakeTray& tray, std::string id, std::string tooltip, std::optional<shell::TrayImage> image,
                 shell::TrayMenuModel menu, shell::TrayMenuHandler handler);

    const std::string& id() const override { return m_id; }
    Result<> set_tooltip(std::string_view text) override;
    Result<> set_image(const shell::TrayImage& image) override;
    Result<> set_menu(shell::TrayMenu menu) override;
    Result<> insert_entry(std::size_t position, shell::TrayMenuEntry entry) override;
    Result<> set_entry_text(std::string_view entry_id, std::string_view text) override;
    Result<> set_entry_checked(std::string_view entry_id, bool checked) override;
    Result<> set_entry_enabled(std::string_view entry_id, bool enabled) override;
    Result<> set_entry_accelerator(std::string_view entry_id, std::optional<shell::Shortcut> accelerator) override;
    Result<> set_visible(bool visible) override;
    bool is_visible() const override { return m_visible; }

    // The player chooses an entry: like the desktop, a check item flips its
    // mark first; disabled entries, submenus and unknown ids do nothing.
    // True when the handler was called.
    bool choose(std::string_view entry_id);

    const std::string& tooltip() const { return m_tooltip; }
    const std::optional<shell::TrayImage>& image() const { return m_image; }
    const shell::TrayMenu& menu() const { return m_menu.entries(); }
    const shell::TrayMenuEntry* entry(std::string_view entry_id) const;

private:
    Result<> begin(std::string call);

    FakeTray& m_tray;
    std::string m_id;
    std::string m_tooltip;
    std::optional<shell::TrayImage> m_image;
    shell::TrayMenuModel m_menu;
    shell::TrayMenuHandler m_handler;
    bool m_visible = true;
};

class FakeTray final : public shell::Tray {
public:
    Result<shell::TrayIcon*> create_icon(shell::TrayIconOptions options) override;
    shell::TrayIcon* find_icon(std::string_view id) override;
    Result<> remove_icon(std::string_view id) override;

    FakeTrayIcon* icon(std::string_view id);

    // The next call on the tray or any of its icons fails with this text.
    void fail_next(std::string error) { m_fail_next = std::move(error); }

    // "create tulv", "set_entry_text tulv toggle 隐藏", ... in call order.
    const std::vector<std::string>& calls() const { return m_calls; }
    // How often `find_icon` looked the id up (the program's own look-ups
    // and the test's alike); each tray refresh looks its icon up once.
    std::size_t lookups(std::string_view id) const;

private:
    friend class FakeTrayIcon;
    Result<> begin(std::string call);

    std::map<std::string, std::unique_ptr<FakeTrayIcon>, std::less<>> m_icons;
    std::optional<std::string> m_fail_next;
    std::vector<std::string> m_calls;
    std::map<std::string, std::size_t, std::less<>> m_lookups;
};

}  // namespace tulv::testing
