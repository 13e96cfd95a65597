// The forced-update window: a small transparent window labelled "update" on
// the update view, the only window besides the hidden pet while an urgent
// release installs. `open_update_window` brings an existing one forward
// (shown, restored, focused, in that order) or builds it;
// `focus_update_window` does the same for the window openers that give way
// to it and logs its failure. Main thread.
#pragma once

#include <string_view>

#include "base/result.h"
#include "shell/windows.h"
#include "shell/update_window.h"

namespace tulv::components {

struct Context;

inline constexpr std::string_view kUpdateLabel = "update";

shell::WindowOptions update_window_options();

// The first failure of the window's steps.
Result<> open_update_window(shell::Windows& windows);

void focus_update_window(Context& ctx);

// What the window openers read: the forced mode's flag and the focus above.
class OpenersUpdateWindow final : public shell::UpdateWindow {
public:
    explicit OpenersUpdateWindow(Context& ctx) : m_ctx(ctx) {}
    bool installing() const override;
    void focus() const override;

private:
    Context& m_ctx;
};

}  // namespace tulv::components
