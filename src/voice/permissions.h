// The operating-system permissions as the rest of the program asks them:
// a kind's state, a request for it, the Downloads probe, the list of the
// tracked states and the refresh that announces their changes, and the
// permission cards of the pet window.
//
// On this platform (X11) there is no system permission for the screen, the
// microphone or notifications: the microphone and notifications read
// `unknown`. The screen reads the player's own consent, kept in
// `work/app/permissions.json` ({"screen":"granted"}; no file: `notAsked`),
// which only the player's request from the pet or game window records;
// a feature's own request (the screen capture's) records nothing. The
// Downloads folder is the XDG one; its probe asks the file system whether
// this user may write into it (or, while it does not exist, into the nearest
// folder above it, where it will be made): `granted`, `denied` when the file
// system refuses (no write permission, read-only), `unknown` otherwise.
// Until a feature probed it this run it reads `unknown`; after that each
// read probes again. The screen is the one tracked kind: a refresh that
// finds its state changed sends `permissions-changed` with the tracked list.
// A refresh also reads every kind that has a card open, and a card whose
// kind now reads granted closes with the state "clear".
//
// A feature that finds the kind it needs denied or not asked raises the
// kind's card with `raise_permission_card`: the outreach snapshot (screen),
// the Downloads probe of a friend file or a LAN drop (downloads).
//
// Threads: the awaitable operations on the runtime (the consent file is
// read and written on the blocking pool); the card operations anywhere.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/result.h"
#include "core/forward.h"
#include "voice/permission_kinds.h"

namespace tulv::voice {
struct Context;
}

namespace tulv::voice {

inline constexpr std::string_view kUnsupportedPermission = "当前平台没有这项系统权限。";
inline constexpr std::string_view kPermissionCardEvent = "permission-card";
inline constexpr std::string_view kPermissionsChangedEvent = "permissions-changed";
// The card text that closes a card on the pages.
inline constexpr std::string_view kClearCard = "clear";

// Who asks: the player (a card's or a permission row's button), whose
// request of the screen is their consent, or a feature of the program.
enum class Asker { player, feature };

std::string_view unsupported_permission_error();

// The kinds whose state this platform tracks, in list order.
std::span<const PermissionKind> tracked_kinds();

// The account whose consents count: the signed-in one; empty text while
// nobody is.
std::string consenting_account(core::AppCore& core);

// The consent file, and its blocking reader and writer, each for one
// account. An unreadable or malformed file, or a malformed entry of the
// account, is an error of its own (the state query then reads `notAsked`
// and logs it); recording rewrites the file whole (0600) and keeps the
// other accounts' entries; it refuses an empty account.
std::filesystem::path consent_file(const std::filesystem::path& data_dir);
Result<PermissionState> read_screen_consent(const std::filesystem::path& data_dir, std::string_view account);
Result<> record_screen_consent(const std::filesystem::path& data_dir, std::string_view account);
// The player's consent to computer work, in the same entry ({"computer":
// "granted"}; none: not allowed). Switching it off removes it.
Result<bool> read_computer_consent(const std::filesystem::path& data_dir, std::string_view account);
Result<> record_computer_consent(const std::filesystem::path& data_dir, std::string_view account, bool granted);

// Stores the card ("clear" closes it) and sends "permission-card" {kind,
// state: text}.
void emit_permission_card(Context& ctx, PermissionKind kind, std::string text);

// A feature found `kind` in `state`. Denied or not asked: records the kind
// as watched, and the first time in the run opens its card with the state's
// name; a kind recorded before only has its state replaced. Other states do
// nothing.
void raise_permission_card(Context& ctx, PermissionKind kind, PermissionState state);

Task<PermissionState> permission_state(Context& ctx, PermissionKind kind);
// Asks for the kind (for the Downloads folder: probes it; for the screen,
// when the player asks: records the consent), reads the state, refreshes,
// and answers the state read.
Task<PermissionState> request_permission(Context& ctx, PermissionKind kind, Asker asker);
// Probes the folder (see above; blocking, a few system calls), keeps the
// answer as the Downloads state and raises the card when it is denied.
PermissionState probe_downloads(Context& ctx, std::filesystem::path folder);

// The file system's answer alone, with nothing kept.
PermissionState downloads_writable(const std::filesystem::path& folder);

Task<std::vector<Item>> current_permission_states(Context& ctx);
// Reads the tracked states and announces what changed, and closes the
// cards of kinds that now read granted (see above).
Task<void> refresh_permissions(Context& ctx);

}  // namespace tulv::voice
