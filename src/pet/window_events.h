// The one handler of every window's events: it keeps the hit-test cache
// current, lets the chat and film windows follow the pet and restarts the
// debounced position save, cleans up after closed pin, entrance and chat
// windows, hands every focus change to the analytics, refreshes permissions when the program
// gains focus (at most once per 2 s), turns a close of the chat window into
// a hide (except while the program stops), keeps the update window open, and
// ends the program when the login window closes before sign-in or the
// onboarding window before onboarding is through.
//
// Main thread (the shell calls it there), one event at a time.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "shell/windows.h"

namespace tulv::pet {
struct Context;
}

namespace tulv::pet {

// Whether a window gaining the focus refreshes the permission states: at
// most once every 2 s. Notes `now` as the last refresh when it does.
bool permission_refresh_due(std::optional<std::chrono::steady_clock::time_point>& last,
                            std::chrono::steady_clock::time_point now);

void on_window_event(pet::Context& ctx, shell::WindowEvent& event);

// A native preparation step of a web view failed: `native_shell_failed`
// (ctx, warn) with the web view's label and the failure text.
void emit_native_shell_failed(pet::Context& ctx, std::string_view webview, std::string_view error);

// Registers the handler with the shell (the set-up step).
void install_window_events(pet::Context& ctx);

}  // namespace tulv::pet
