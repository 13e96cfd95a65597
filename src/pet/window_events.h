// The one handler of every window's events: it keeps the hit-test cache
// current, lets the chat and film windows follow the pet and restarts the
// debounced position save, cleans up after closed pin, entrance and chat
// windows, keeps the focus record, refreshes permissions when the program
// gains focus (at most once per 2 s), turns a close of the chat window into
// a hide (except while the program stops), keeps the update window open, and
// ends the program when the login window closes before sign-in or the
// onboarding window before onboarding is through.
//
// Main thread (the shell calls it there), one event at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "shell/shell.h"

namespace tulv::pet {
struct Context;
}

namespace tulv::pet {

// Which windows have the keyboard and for how long the program had it: the
// analytics engagement time and session id come from it. Kept here until
// the analytics state takes it over.
struct FocusRecord {
    std::set<std::string, std::less<>> focused;
    std::optional<std::chrono::steady_clock::time_point> focus_start;
    std::uint64_t engaged_ms = 0;
    std::uint64_t session_id = 0;
    std::optional<std::chrono::system_clock::time_point> blur_at;
};

enum class FocusChange { none, gained, lost };

// The bookkeeping of one focus event; `lost` asks the caller to send the
// queued analytics events.
FocusChange note_window_focus(FocusRecord& record, std::string_view label, bool focused,
                              std::chrono::steady_clock::time_point now, std::chrono::system_clock::time_point wall);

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
