#include "shell/tray_menu.h"

#include <fmt/format.h>

#include <set>
#include <string>

#include "base/utf8.h"

namespace tulv::shell {
namespace {

Result<> check_entry(const TrayMenuEntry& entry, std::set<std::string>& ids) {
    if (entry.kind == TrayEntryKind::separator) {
        if (!entry.id.empty() || !entry.text.empty() || !entry.children.empty())
            return fail("托盘菜单的分隔线不能有 id、文字或子项。");
        return {};
    }
    if (entry.id.empty()) return fail("托盘菜单项缺少 id。");
    TRY(check_tray_text(entry.id));
    TRY(check_tray_text(entry.text));
    if (!ids.insert(entry.id).second) return fail(fmt::format("托盘菜单项 id“{}”重复。", entry.id));
    if (entry.checked && entry.kind != TrayEntryKind::check_item)
        return fail(fmt::format("托盘菜单项“{}”不是勾选项。", entry.id));
    if (!entry.children.empty() && entry.kind != TrayEntryKind::submenu)
        return fail(fmt::format("托盘菜单项“{}”不是子菜单，不能包含子项。", entry.id));
    for (const auto& child : entry.children) TRY(check_entry(child, ids));
    return {};
}

void collect_ids(const TrayMenu& menu, std::set<std::string>& ids) {
    for (const auto& entry : menu) {
        if (!entry.id.empty()) ids.insert(entry.id);
        collect_ids(entry.children, ids);
    }
}

TrayMenuEntry* find_in(TrayMenu& menu, std::string_view id) {
    for (auto& entry : menu) {
        if (!entry.id.empty() && entry.id == id) return &entry;
        if (auto* found = find_in(entry.children, id)) return found;
    }
    return nullptr;
}

std::string missing(std::string_view id) { return fmt::format("托盘菜单没有“{}”项。", id); }

}  // namespace

Result<> check_tray_text(std::string_view text) {
    if (!utf8::is_valid(text) || text.find('\0') != std::string_view::npos) return fail("托盘文字含有无效字符。");
    return {};
}

Result<TrayMenuModel> TrayMenuModel::build(TrayMenu menu) {
    std::set<std::string> ids;
    for (const auto& entry : menu) TRY(check_entry(entry, ids));
    TrayMenuModel model;
    model.m_entries = std::move(menu);
    return model;
}

Result<> TrayMenuModel::insert(std::size_t position, TrayMenuEntry entry) {
    std::set<std::string> ids;
    collect_ids(m_entries, ids);
    TRY(check_entry(entry, ids));
    position = std::min(position, m_entries.size());
    m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
    return {};
}

Result<> TrayMenuModel::set_text(std::string_view id, std::string_view text) {
    TRY(check_tray_text(text));
    TrayMenuEntry* entry = find_mutable(id);
    if (!entry) return fail(missing(id));
    entry->text = text;
    return {};
}

Result<> TrayMenuModel::set_checked(std::string_view id, bool checked) {
    TrayMenuEntry* entry = find_mutable(id);
    if (!entry) return fail(missing(id));
    if (entry->kind != TrayEntryKind::check_item) return fail(fmt::format("托盘菜单项“{}”不是勾选项。", id));
    entry->checked = checked;
    return {};
}

Result<> TrayMenuModel::set_enabled(std::string_view id, bool enabled) {
    TrayMenuEntry* entry = find_mutable(id);
    if (!entry) return fail(missing(id));
    entry->enabled = enabled;
    return {};
}

Result<> TrayMenuModel::set_accelerator(std::string_view id, std::optional<Shortcut> accelerator) {
    TrayMenuEntry* entry = find_mutable(id);
    if (!entry) return fail(missing(id));
    entry->accelerator = std::move(accelerator);
    return {};
}

Result<const TrayMenuEntry*> TrayMenuModel::find(std::string_view id) const {
    const TrayMenuEntry* entry = const_cast<TrayMenuModel*>(this)->find_mutable(id);
    if (!entry) return fail(missing(id));
    return entry;
}

TrayMenuEntry* TrayMenuModel::find_mutable(std::string_view id) {
    if (id.empty()) return nullptr;
    return find_in(m_entries, id);
}

}  // namespace tulv::shell
