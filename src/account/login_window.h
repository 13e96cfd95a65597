// The login window and its synchronous commands: the window is opened by the
// start-up restore (and later the tray and shortcuts), stays hidden until its
// page reports ready (or 4 s have passed), and follows the restore through
// `session-restore`. Its commands read the restore state and the selected
// route, retry or cancel the restore, report readiness and the end of the
// leaving animation, and cancel a browser sign-in; `sign_out` (the game
// window's settings page) removes the saved sign-in and ends the program.
//
// Commands and `open_login_window` run on the main thread;
// `set_restore_state` may be called from any thread.
#pragma once

#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "account/session.h"
#include "base/async.h"
#include "commands/call.h"
#include "shell/screen.h"
#include "shell/windows.h"
#include "base/result.h"

namespace tulv::account {
struct Context;
}

namespace tulv::account::login_window {

inline constexpr std::string_view kLoginPage = "index.html?view=login";
inline constexpr std::string_view kRestoreEvent = "session-restore";
inline constexpr std::string_view kSignOutWindowOnly = "请在设置窗口退出登录。";
inline constexpr double kLoginWidth = 584;
inline constexpr double kLoginHeight = 824;
inline constexpr std::chrono::seconds kShowLimit{4};

// Stores the state and, when it changed, emits `session-restore` to the
// login window (through the main thread).
void set_restore_state(Context& ctx, std::optional<RestoreState> state);

// The wanted logical size, reduced to leave 24 logical pixels of the work
// area free in each dimension, keeping the aspect ratio; never enlarged.
shell::LogicalSize fit_window_size(double width, double height, const std::optional<shell::Monitor>& monitor);

// Set, to any value, for a second instance on the same desktop: its login
// window then stands beside the first one's instead of on top of it.
inline constexpr const char* kBesideEnv = "TULV_LOGIN_BESIDE";

// Where a login window of logical size `size` stands left of the one
// centred on `primary`'s work area, 12 logical px apart, held inside the
// work area; physical pixels.
shell::PhysicalPosition beside_centred(shell::LogicalSize size, const shell::Monitor& primary);

// The window options of the login window on this desktop.
shell::WindowOptions login_window_options(const std::vector<shell::Monitor>& monitors);

// Shows and focuses an existing login window, or creates it hidden and
// starts the 4 s show task; while an update installs, brings the update
// window forward instead. Main thread.
Result<> open_login_window(Context& ctx);

// The commands. The six login-window commands refuse every window but
// "login" with "请从登录窗口登录。". `cancel_restore` and `sign_out` remove the
// saved sign-in, a credential-store round trip that must not hold up the main
// thread, so they run as tasks; the others run in place.
Result<nlohmann::json> login_view(const commands::Call& call);
Result<> retry_restore(const commands::Call& call);
Task<Result<>> cancel_restore(commands::Call call);
Result<> login_ready(const commands::Call& call);
Result<> login_left(const commands::Call& call);
Result<> cancel_browser_sign_in(const commands::Call& call);
// Only from "game": clears the saved sign-in and `appsScannedAt`, then asks
// the shell to end the program.
Task<Result<>> sign_out(commands::Call call);

}  // namespace tulv::account::login_window
