// Shortcut actions for tests: the test chooses which actions are handled,
// and running one only records it. Main thread, as the shortcut facility
// calls it.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "settings/shortcut_actions.h"

namespace tulv::testing {

class FakeShortcutActions final : public settings::ShortcutActions {
public:
    explicit FakeShortcutActions(std::set<settings::ShortcutAction> handled = {}) : handled(std::move(handled)) {}

    bool handles(settings::ShortcutAction action) const override { return handled.contains(action); }
    void run(settings::ShortcutAction action) override { ran.push_back(action); }

    std::set<settings::ShortcutAction> handled;
    // Every action run, in order.
    std::vector<settings::ShortcutAction> ran;
};

}  // namespace tulv::testing
