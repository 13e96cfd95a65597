// Global shortcuts for core tests: records every call, refuses keys that
// "another program" holds, fails on demand, and delivers presses when told.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/shortcuts.h"

namespace tulv::testing {

class FakeShortcuts final : public shell::GlobalShortcuts {
public:
    void set_handler(shell::ShortcutHandler handler) override;
    Result<> register_shortcut(const shell::Shortcut& shortcut) override;
    Result<> unregister_shortcut(const shell::Shortcut& shortcut) override;
    bool is_registered(const shell::Shortcut& shortcut) const override;

    // Another program holds this key: registering it is refused.
    void hold_elsewhere(const shell::Shortcut& shortcut);
    // The next register or unregister call fails with this text.
    void fail_next(std::string error);
    // Delivers a press to the handler when the shortcut is registered; false otherwise.
    bool press(const shell::Shortcut& shortcut, shell::KeyState state = shell::KeyState::pressed);

    // "register Ctrl+Alt+N", "unregister Ctrl+Alt+N", in call order.
    const std::vector<std::string>& calls() const { return m_calls; }
    const std::vector<shell::Shortcut>& registered() const { return m_registered; }

private:
    shell::ShortcutHandler m_handler;
    std::vector<shell::Shortcut> m_registered;
    std::vector<shell::Shortcut> m_held_elsewhere;
    std::optional<std::string> m_fail_next;
    std::vector<std::string> m_calls;
};

}  // namespace tulv::testing
