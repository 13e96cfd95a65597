#include "support/fake_shortcuts.h"

#include <algorithm>
#include <utility>

namespace tulv::testing {

void FakeShortcuts::set_handler(shell::ShortcutHandler handler) { m_handler = std::move(handler); }

Result<> FakeShortcuts::register_shortcut(const shell::Shortcut& shortcut) {
    std::string text = shell::shortcut_text(shortcut);
    m_calls.push_back("register " + text);
    if (m_fail_next) return fail(*std::exchange(m_fail_next, std::nullopt));
    if (is_registered(shortcut)) return fail("快捷键 " + text + " 已经注册。");
    if (std::ranges::find(m_held_elsewhere, shortcut) != m_held_elsewhere.end())
        return fail("快捷键 " + text + " 已被其他程序占用。");
    m_registered.push_back(shortcut);
    return {};
}

Result<> FakeShortcuts::unregister_shortcut(const shell::Shortcut& shortcut) {
    std::string text = shell::shortcut_text(shortcut);
    m_calls.push_back("unregister " + text);
    if (m_fail_next) return fail(*std::exchange(m_fail_next, std::nullopt));
    auto it = std::ranges::find(m_registered, shortcut);
    if (it == m_registered.end()) return fail("快捷键 " + text + " 没有注册。");
    m_registered.erase(it);
    return {};
}

bool FakeShortcuts::is_registered(const shell::Shortcut& shortcut) const {
    return std::ranges::find(m_registered, shortcut) != m_registered.end();
}

void FakeShortcuts::hold_elsewhere(const shell::Shortcut& shortcut) { m_held_elsewhere.push_back(shortcut); }

void FakeShortcuts::fail_next(std::string error) { m_fail_next = std::move(error); }

bool FakeShortcuts::press(const shell::Shortcut& shortcut, shell::KeyState state) {
    if (!is_registered(shortcut) || !m_handler) return false;
    auto handler = m_handler;  // the handler may replace itself
    handler(shortcut, state);
    return true;
}

}  // namespace tulv::testing
