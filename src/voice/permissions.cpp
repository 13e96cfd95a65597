#include "voice/permissions.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "voice/context.h"
#include "core/core.h"
#include "shell/pages.h"
#include "voice/permission_record.h"
#include "base/atomic_write.h"
#include "base/json.h"
#include "base/read_file.h"
#include "base/runtime.h"
#include "os/known_folders.h"

namespace tulv::voice {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr PermissionKind kTracked[] = {PermissionKind::screen};
// The file holds one short entry for each account that gave a consent here.
constexpr std::size_t kConsentLimit = 64 * 1024;
constexpr std::string_view kConsentUnreadable = "无法读取屏幕权限记录：";
constexpr char kNotAnObject[] = "不是 JSON 对象。";

void log_app(Context& ctx, std::string_view event, const std::string& error) {
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::warn, event, std::nullopt,
                   json{{"error", error}});
}

// What the consent file says, or the object to keep beside a new consent.
Result<json> read_consent_object(const fs::path& data_dir) {
    auto text = read_file_if_present(consent_file(data_dir), kConsentLimit);
    if (!text) return fail(std::string(kConsentUnreadable) + text.error());
    if (!*text) return json::object();
    auto parsed = json_io::parse_strict(**text);
    if (!parsed || !parsed->is_object()) return fail(std::string(kConsentUnreadable) + kNotAnObject);
    return std::move(*parsed);
}

// The consents one account gave, as the file holds them under its id; an
// account that gave none has an empty object.
Result<json> read_account_consent(const fs::path& data_dir, std::string_view account) {
    const json consent = TRY(read_consent_object(data_dir));
    const auto entry = consent.find(account);
    if (entry == consent.end()) return json::object();
    if (!entry->is_object()) return fail(std::string(kConsentUnreadable) + kNotAnObject);
    return *entry;
}

// Whether the account gave the consent `key`: a value other than
// "granted" is an error.
Result<bool> read_granted(const fs::path& data_dir, std::string_view account, const char* key) {
    const json consent = TRY(read_account_consent(data_dir, account));
    const auto value = consent.find(key);
    if (value == consent.end()) return false;
    if (*value != "granted") return fail(std::string(kConsentUnreadable) + key + " 的值无效。");
    return true;
}

// Sets or removes one consent of one account. Every consent shares the
// file, so a change reads and writes it under one lock. A malformed file or
// entry holds nothing worth keeping: the new consent replaces it. Entries of
// the older form, consents kept for nobody in particular, are dropped: whose
// they were is not known, and they must not count for whoever signs in.
Result<> record_consent(const fs::path& data_dir, std::string_view account, const char* key, bool granted,
                        std::string_view failure) {
    if (account.empty()) return fail(std::string(failure) + "没有登录的账号。");
    static std::mutex writing;
    std::lock_guard lock(writing);
    json consent = read_consent_object(data_dir).value_or(json::object());
    for (auto entry = consent.begin(); entry != consent.end();)
        entry = entry->is_object() ? std::next(entry) : consent.erase(entry);
    json& own = consent[std::string(account)];
    if (granted)
        own[key] = "granted";
    else
        own.erase(key);
    if (own.empty()) consent.erase(std::string(account));
    const fs::path file = consent_file(data_dir);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return fail(std::string(failure) + ec.message());
    auto written = atomic_write_file(file, consent.dump());
    if (!written) return fail(std::string(failure) + written.error());
    return {};
}

// The system's answer for the kinds that are not the Downloads folder.
PermissionState system_permission_state(Context& ctx, PermissionKind kind) {
    if (kind != PermissionKind::screen) return PermissionState::unknown;
    const std::string account = consenting_account(ctx.core);
    if (account.empty()) return PermissionState::notAsked;
    auto consent = read_screen_consent(ctx.core.data_dir, account);
    if (consent) return *consent;
    log_app(ctx, "permission_consent_unreadable", consent.error());
    return PermissionState::notAsked;
}

Task<void> request_downloads(Context& ctx) {
    auto resolve = [] { return os::downloads_folder(); };
    auto folder = co_await blocking(ctx.runtime.blocking_executor(), std::move(resolve));
    if (!folder) {
        log_app(ctx, "downloads_dir_unknown", folder.error());
        co_return;
    }
    (void)probe_downloads(ctx, std::move(*folder));
}

// The Downloads state after a probe this run: the folder probed again, the
// answer kept (no card: reading is not a feature's need).
PermissionState probe_and_keep(Context& ctx, const fs::path& folder) {
    const PermissionState state = downloads_writable(folder);
    ctx.permissions.set_downloads_probe(state);
    return state;
}

PermissionState reprobe_downloads(Context& ctx) {
    auto folder = os::downloads_folder();
    if (!folder) return PermissionState::unknown;
    return probe_and_keep(ctx, *folder);
}

Task<void> request_screen(Context& ctx, Asker asker) {
    // Only the player's own request is their consent; a feature that needs
    // the screen asks nobody.
    if (asker != Asker::player) co_return;
    const fs::path data_dir = ctx.core.data_dir;
    const std::string account = consenting_account(ctx.core);
    // Named first: GCC 12 frees a capturing lambda written inside a
    // co_await expression twice.
    auto record = [data_dir, account] { return record_screen_consent(data_dir, account); };
    auto recorded = co_await blocking(ctx.runtime.blocking_executor(), std::move(record));
    if (!recorded) log_app(ctx, "permission_consent_unsaved", recorded.error());
}

// Closes the cards of tracked kinds that now read granted.
void clear_granted_cards(Context& ctx, const std::vector<Item>& states) {
    for (const auto& item : states) {
        if (item.state != PermissionState::granted) continue;
        // Removed and announced only when open: one refresh after another
        // sends no second "clear".
        if (!ctx.permissions.remove_card(item.kind)) continue;
        std::string cleared = write_permission_card({item.kind, std::string(kClearCard)});
        ctx.pages.emit(std::string(kPermissionCardEvent), std::move(cleared));
    }
}

}  // namespace

std::string_view unsupported_permission_error() { return kUnsupportedPermission; }

std::span<const PermissionKind> tracked_kinds() { return kTracked; }

fs::path consent_file(const fs::path& data_dir) { return data_dir / "work" / "app" / "permissions.json"; }

std::string consenting_account(core::AppCore& core) {
    auto identity = core.session.verified_account_identity();
    return identity ? std::move(identity->account_id) : std::string();
}

Result<PermissionState> read_screen_consent(const fs::path& data_dir, std::string_view account) {
    const bool granted = TRY(read_granted(data_dir, account, "screen"));
    return granted ? PermissionState::granted : PermissionState::notAsked;
}

Result<> record_screen_consent(const fs::path& data_dir, std::string_view account) {
    return record_consent(data_dir, account, "screen", true, "无法保存屏幕权限记录：");
}

Result<bool> read_computer_consent(const fs::path& data_dir, std::string_view account) {
    return read_granted(data_dir, account, "computer");
}

Result<> record_computer_consent(const fs::path& data_dir, std::string_view account, bool granted) {
    return record_consent(data_dir, account, "computer", granted, "无法保存电脑工作的许可：");
}

void raise_permission_card(Context& ctx, PermissionKind kind, PermissionState state) {
    if (state != PermissionState::denied && state != PermissionState::notAsked) return;
    if (ctx.permissions.record_watched_kind(kind, state)) return;
    emit_permission_card(ctx, kind, std::string(permission_state_name(state)));
}

void emit_permission_card(Context& ctx, PermissionKind kind, std::string text) {
    std::string payload = write_permission_card({kind, text});
    if (text == kClearCard)
        (void)ctx.permissions.remove_card(kind);
    else
        ctx.permissions.set_card(kind, std::move(text));
    ctx.pages.emit(std::string(kPermissionCardEvent), std::move(payload));
}

Task<PermissionState> permission_state(Context& ctx, PermissionKind kind) {
    if (kind == PermissionKind::downloads) {
        if (!ctx.permissions.downloads_probe()) co_return PermissionState::unknown;
        auto probe = [&ctx] { return reprobe_downloads(ctx); };
        const PermissionState state = co_await blocking(ctx.runtime.blocking_executor(), std::move(probe));
        co_return state;
    }
    auto query = [&ctx, kind] { return system_permission_state(ctx, kind); };
    const PermissionState state = co_await blocking(ctx.runtime.blocking_executor(), std::move(query));
    co_return state;
}

Task<PermissionState> request_permission(Context& ctx, PermissionKind kind, Asker asker) {
    if (kind == PermissionKind::downloads)
        co_await request_downloads(ctx);
    else if (kind == PermissionKind::screen)
        co_await request_screen(ctx, asker);
    const PermissionState state = co_await permission_state(ctx, kind);
    co_await refresh_permissions(ctx);
    co_return state;
}

PermissionState downloads_writable(const fs::path& folder) {
    // The landing makes a missing folder: what counts is the nearest one
    // that exists.
    fs::path probe = folder;
    std::error_code ec;
    while (!fs::exists(probe, ec) && probe.has_relative_path()) {
        if (ec) return PermissionState::unknown;
        probe = probe.parent_path();
    }
    if (ec) return PermissionState::unknown;
    if (::access(probe.c_str(), W_OK | X_OK) == 0) return PermissionState::granted;
    const int error = errno;
    if (error == EACCES || error == EPERM || error == EROFS) return PermissionState::denied;
    return PermissionState::unknown;
}

PermissionState probe_downloads(Context& ctx, fs::path folder) {
    const PermissionState state = probe_and_keep(ctx, folder);
    raise_permission_card(ctx, PermissionKind::downloads, state);
    return state;
}

Task<std::vector<Item>> current_permission_states(Context& ctx) {
    std::vector<Item> states;
    for (const auto kind : kTracked) {
        const PermissionState state = co_await permission_state(ctx, kind);
        states.push_back({kind, state});
    }
    co_return states;
}

Task<void> refresh_permissions(Context& ctx) {
    const std::vector<Item> states = co_await current_permission_states(ctx);
    // The kinds with a card open are read too, tracked or not.
    std::vector<Item> checked = states;
    std::vector<PermissionKind> carded;
    for (const auto& card : ctx.permissions.cards())
        if (std::ranges::find(kTracked, card.first) == std::end(kTracked)) carded.push_back(card.first);
    for (const PermissionKind kind : carded) {
        const PermissionState state = co_await permission_state(ctx, kind);
        checked.push_back({kind, state});
    }
    clear_granted_cards(ctx, checked);
    // The first refresh of a run announces the states too: no page has
    // heard them yet.
    if (ctx.permissions.note_announced(states))
        ctx.pages.emit(std::string(kPermissionsChangedEvent), write_permission_items(states));
}

}  // namespace tulv::voice
