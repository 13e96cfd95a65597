// The tray menu as data: the entries of one icon's menu with the checks that
// every tray implementation applies before it touches its toolkit, so that the
// real tray and the test double refuse the same things with the same words.
// Plain data; used on the thread that owns the tray.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "shell/tray.h"
#include "base/result.h"

namespace tulv::shell {

// Tray texts reach the toolkit as C strings: valid UTF-8 without NUL.
Result<> check_tray_text(std::string_view text);

class TrayMenuModel {
public:
    // Refuses a menu with a missing or repeated id, a separator with an id,
    // text or children, children outside a submenu, a check mark on an entry
    // that is not a check item, or a text that fails `check_tray_text`.
    static Result<TrayMenuModel> build(TrayMenu menu);

    const TrayMenu& entries() const { return m_entries; }

    // Each call checks first and changes nothing when it refuses.
    Result<> insert(std::size_t position, TrayMenuEntry entry);
    Result<> set_text(std::string_view id, std::string_view text);
    Result<> set_checked(std::string_view id, bool checked);
    Result<> set_enabled(std::string_view id, bool enabled);
    Result<> set_accelerator(std::string_view id, std::optional<Shortcut> accelerator);

    // The entry with this id, or the error that names the missing id.
    Result<const TrayMenuEntry*> find(std::string_view id) const;

private:
    TrayMenuEntry* find_mutable(std::string_view id);
    TrayMenu m_entries;
};

}  // namespace tulv::shell
