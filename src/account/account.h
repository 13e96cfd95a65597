// The player's account and sign-in: the session state every part of the
// program asks ("is the companion running for a verified account?"), the
// saved sign-in that survives a restart, and the account record the service
// sends with its checks and the verified-account slot.
//
// The saved sign-in has two halves: `config/account.local.json` under the data
// root (endpoint, account id, expiry; never the token) and the credential
// store entry `session-token` holding the bearer token. `SavedSignIn` owns the
// process-wide token cache, so the store is read at most once per process and
// its accesses for the token never overlap.
//
// Threads: `Session` and `VerifiedAccount` may be used from any thread, their
// locks held only for a copy or an assignment. The `SavedSignIn` operations
// and the file operations are blocking (file I/O, and the credential store's
// D-Bus round trips while the cache lock is held): call them on the blocking
// pool (`blocking(pool, ...)`), never on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/logger.h"
#include "os/credential_store.h"
#include "base/guarded.h"
#include "base/result.h"
#include "base/wake.h"

namespace tulv::account {

// ---- Files ----

inline constexpr std::string_view kCredentialsFile = "config/account.local.json";
inline constexpr std::string_view kAccountCacheFile = "work/cache/account.json";

// ---- Texts of the saved sign-in ----

inline constexpr std::string_view kCannotReadCredentials = "无法读取登录信息。";
inline constexpr std::string_view kCredentialsMalformed = "登录信息格式错误。";
inline constexpr std::string_view kCredentialsStateBroken = "登录信息状态异常。";
inline constexpr std::string_view kKeyringReadFailed = "无法访问系统钥匙串，读取登录信息失败。";
inline constexpr std::string_view kKeyringWriteFailed = "无法访问系统钥匙串，保存登录信息失败。";
inline constexpr std::string_view kCannotSaveCredentials = "无法保存登录信息。";
inline constexpr std::string_view kKeyringRemoveFailed = "无法访问系统钥匙串，清除登录信息失败。";
inline constexpr std::string_view kCannotDeleteCredentials = "无法删除登录信息。";

// ---- Texts of the session identity ----

inline constexpr std::string_view kNotSignedIn = "请先登录。";
inline constexpr std::string_view kNoVerifiedIdentity = "尚未取得已验证的账号身份。";
inline constexpr std::string_view kIdentityStateBroken = "账号身份状态异常。";

// ---- Texts of the account record ----

inline constexpr std::string_view kInvalidAccount = "账号服务返回了无效的账号资料。";
inline constexpr std::string_view kBadBirthDate = "出生日期不太对，请再看一下。";
inline constexpr std::string_view kBirthDateInFuture = "出生日期不能晚于今天。";
inline constexpr std::string_view kUnderAge = "Tulv 只面向年满 18 岁的玩家。";
inline constexpr std::string_view kBadPartnerGender = "伴侣性别只能选男、女或都可以。";
inline constexpr std::string_view kProfileStateBroken = "账号资料状态异常。";
inline constexpr std::string_view kNoVerifiedProfile = "尚未取得已验证的账号资料。";

// ---- Session state ----

// Who is signed in; copied from the credentials that started the companion.
struct SessionIdentity {
    std::string endpoint;
    std::string account_id;
    bool operator==(const SessionIdentity&) const = default;
};

// The start-up restore as the login window shows it; none (JSON null) when no
// restore is running.
enum class RestoreState : std::uint8_t { connecting, offline, update_required, failed };

// "connecting", "offline", "update_required", "failed", or null for none: the
// payload of `session-restore` and part of `login_view`'s answer.
nlohmann::json write_restore_state(std::optional<RestoreState> state);

// Holding the one sign-in permit; returning it when dropped.
class SignInPermit {
public:
    SignInPermit(SignInPermit&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}
    SignInPermit& operator=(SignInPermit&&) = delete;
    ~SignInPermit();

private:
    friend class Session;
    explicit SignInPermit(std::atomic<bool>* gate) : m_gate(gate) {}
    std::atomic<bool>* m_gate;
};

// The managed state `account::Session`, created empty once per process.
class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // One atomic read: the invoke gate asks it on every command.
    bool is_signed_in() const { return m_signed_in.load(); }
    // Set by the companion start once the account is stored; cleared when that
    // start fails. Gives the previous value.
    bool set_signed_in(bool signed_in) { return m_signed_in.exchange(signed_in); }

    // Fails with "账号身份状态异常。" when the lock is poisoned.
    Result<> set_identity(std::optional<SessionIdentity> identity);
    // The identity of the running companion, or "请先登录。" (not signed in),
    // "尚未取得已验证的账号身份。" (none held), "账号身份状态异常。" (lock poisoned).
    Result<SessionIdentity> verified_account_identity();

    // A poisoned lock reads as none.
    std::optional<RestoreState> restore_state();
    // Stores the value; true when it changed, so that the caller emits
    // `session-restore` to the login window. A poisoned lock changes nothing.
    bool set_restore_state(std::optional<RestoreState> state);

    // The player gave up the restore (`cancel_restore`); reset when restoring
    // begins.
    std::atomic<bool> restore_cancelled{false};
    // Wake-ups the player caused (`retry_restore`, `cancel_restore`).
    std::atomic<std::uint64_t> restore_attempts{0};

    // At most one sign-in exchange at a time; never waits: nothing while
    // another exchange holds the permit.
    std::optional<SignInPermit> try_begin_sign_in();

    // Wakes the restore task from its retry wait (`retry_restore`,
    // `cancel_restore`; raised after `restore_attempts`).
    WakeAll restore_wake;
    // Ends a pending browser sign-in wait as cancelled.
    WakeAll browser_cancel_wake;
    // The login page has finished leaving.
    WakeAll login_left_wake;

    // A lost session whose saved sign-in could not be removed: the program
    // stays signed out (a restart would meet the same sign-in again) and
    // keeps the rejection here. A poisoned lock reads as none.
    void keep_lost_rejection(std::string message);
    std::optional<std::string> lost_rejection();

private:
    std::atomic<bool> m_signed_in{false};
    Guarded<std::optional<SessionIdentity>> m_identity;
    Guarded<std::optional<RestoreState>> m_restore_state;
    std::atomic<bool> m_sign_in_taken{false};
    Guarded<std::optional<std::string>> m_lost_rejection;
};

// ---- Saved sign-in ----

// The saved sign-in. The file holds all but the token.
struct Credentials {
    std::string endpoint;    // base URL of the service that granted the session
    std::string account_id;  // the account's id as granted
    std::string token;       // the bearer token; read from files of the older form only
    std::uint64_t expires_at = 0;  // expiry, whole seconds since 1970 UTC
    bool operator==(const Credentials&) const = default;
};

// Reads the file's text: an object with "endpoint" and "account_id" (texts),
// "expires_at" (an unsigned integer) and an optional "token" (text); other
// keys are ignored; a repeated key or trailing text is refused. The error is
// technical; callers answer "登录信息格式错误。".
Result<Credentials> read_credentials_file(std::string_view text);

// The file's text: {"endpoint":…,"account_id":…,"expires_at":N}, compact,
// without the token.
std::string write_credentials_file(const Credentials& credentials);

// Writes `config/account.local.json` without the token (atomic write).
// Error: "无法保存登录信息。".
Result<> save_credentials(const Credentials& credentials, const std::filesystem::path& root);

// Deletes `work/cache/account.json`; failures are ignored.
void remove_account_cache(const std::filesystem::path& root);

// The saved sign-in's token half and the process-wide token cache. The
// application creates one for the process; every credential-store access for
// the token happens under the cache lock. Tokens that pass through it are
// registered as log secrets, so that no log line carries them.
class SavedSignIn {
public:
    SavedSignIn(os::CredentialStore& store, log::Logger logger);
    SavedSignIn(const SavedSignIn&) = delete;
    SavedSignIn& operator=(const SavedSignIn&) = delete;

    // The saved sign-in with its token; nothing when there is none (no file,
    // or a file whose token is not in the store). A file of the older form
    // that still holds the token is migrated: the token goes into the store
    // and the file is rewritten without it.
    Result<std::optional<Credentials>> load_credentials(const std::filesystem::path& root);

    // Writes the token into the store and the cache.
    Result<> store_session_token(const std::string& token);

    // Removes the token from the store, then the cached account record, then
    // the file. When the store refuses, nothing else is removed, so that a
    // later attempt can finish.
    Result<> clear_credentials(const std::filesystem::path& root);

private:
    enum class CacheState { unread, absent, present };
    struct TokenCache {
        CacheState state = CacheState::unread;
        std::string token;
    };

    os::CredentialStore& m_store;
    log::Logger m_logger;
    Guarded<TokenCache> m_cache;
};

// 1 to 8,192 bytes, each a visible ASCII character (0x21 to 0x7E).
bool token_is_wellformed(std::string_view token);

// Whole seconds since 1970-01-01 UTC, truncated; 0 before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point now);
std::uint64_t unix_seconds_now();

// ---- Sign-in headers ----

// The value of `x-tulv-system`: "Linux ", the kernel release with every "("
// and ")" removed, and "; "; then only printable ASCII (U+0020 to U+007E) is
// kept and the text cut to 128 bytes. Nothing without a release.
std::optional<std::string> system_header_value(std::optional<std::string_view> kernel_release);

// This computer's kernel release (uname), nothing when it cannot be read.
std::optional<std::string> kernel_release();

// ---- Account record ----

enum class Gender { female, male, other };
std::string_view gender_text(Gender gender);

// The service's record of the player. A plain value: copies are deep.
struct Account {
    std::string id;
    std::string display_name;
    std::optional<std::string> nickname;
    std::optional<std::string> family_name;
    std::optional<std::string> birth_date;  // as received; read as YYYY-MM-DD when checked
    std::optional<Gender> gender;
    std::optional<Gender> partner_gender;  // none means either
    std::optional<std::string> current_character_id;
    std::map<std::string, std::vector<std::string>> questionnaire;  // ordered by key bytes
    std::uint8_t content_level = 0;
    std::uint8_t content_level_max = 0;
    bool operator==(const Account&) const = default;
};

// The onboarding basics.
struct Basics {
    std::string nickname;
    std::string birth_date;
    Gender gender = Gender::other;
    std::optional<Gender> partner_gender;
};

// The account's basics: only when nickname, birth date and gender are all
// present.
std::optional<Basics> account_basics(const Account& account);

// Reads an Account from the whole text (reply body, cache file): a repeated
// key anywhere or trailing text makes it unreadable. The error is technical;
// callers answer their own sentence.
Result<Account> read_account_text(std::string_view text);
// Reads an Account from a parsed value by the same rules, except that a
// parsed value no longer shows how an integer was written: any integer from 0
// to 255 passes as a level (a written -0 reads as 0 here).
Result<Account> read_account_value(const nlohmann::json& value);

using CivilDate = std::chrono::year_month_day;
// Today's date in the computer's local time zone.
CivilDate local_today();

// The basics' checks: nickname, birth date (a real date, not after today,
// age 18 to 120) and partner gender (not "other"). `today` is injectable for
// tests; the one-argument forms use `local_today`.
Result<> check_profile_basics(const Basics& basics, CivilDate today);
Result<> check_profile_basics(const Basics& basics);

// The checks every account from the service or the cache must pass.
Result<> check_account(const Account& account, CivilDate today);
Result<> check_account(const Account& account);

// Reads and checks in one step; a reading failure answers
// "账号服务返回了无效的账号资料。".
Result<Account> parse_account_record(nlohmann::json value, CivilDate today);
Result<Account> parse_account_record(nlohmann::json value);

// Compact JSON with all eleven keys in record order (absent members as null,
// questionnaire keys sorted): the form of `work/cache/account.json`.
std::string write_account(const Account& account);

// {"level":L,"max":M}
std::string write_content_level(std::uint8_t level, std::uint8_t max);

// The verified-account slot: the one Account the program works with while the
// companion runs, empty at start. The application core embeds it; the
// companion start fills and empties it as a whole, profile saves change
// members in place under the same lock.
struct VerifiedAccount {
    Guarded<std::optional<Account>> slot;
};

// A copy of the held account, or "账号资料状态异常。" (lock poisoned) or
// "尚未取得已验证的账号资料。" (empty).
Result<Account> verified_profile(VerifiedAccount& verified);

}  // namespace tulv::account
