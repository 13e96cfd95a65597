// The saved sign-in that survives a restart. It has two halves:
// `config/account.local.json` under the data root (endpoint, account id,
// expiry; never the token) and the credential store entry `session-token`
// holding the bearer token. `SavedSignIn` keeps the saved sign-in in memory
// after its first successful read: the file and the store are read at most
// once per process, and the copy in memory changes only when a sign-in
// stores or a sign-out clears it. Service calls read that copy and never
// touch the file or the store.
//
// Threads: `current` is any thread and never waits on I/O. The other
// `SavedSignIn` operations and the file operations are blocking (file I/O,
// and the credential store's D-Bus round trips while the cache lock is
// held): call them on the blocking pool (`blocking(pool, ...)`), never on
// the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/record.h"
#include "base/result.h"
#include "log/logger.h"
#include "os/credential_store.h"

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

// The saved sign-in. The file holds all but the token.
struct Credentials {
    std::string endpoint;    // base URL of the service that granted the session
    std::string account_id;  // the account's id as granted
    std::string token;       // the bearer token; read from files of the older form only
    std::uint64_t expires_at = 0;  // expiry, whole seconds since 1970 UTC
    bool operator==(const Credentials&) const = default;
};
BOOST_DESCRIBE_STRUCT(Credentials, (), (endpoint, account_id, token, expires_at))
// The token is only read: files of the older form held it.
constexpr record::Rules json_rules(const Credentials*) {
    return {.fields = {{{.member = "token", .absent = record::Absent::keeps_default, .write = record::Write::never}}}};
}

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
    // and the file is rewritten without it. After a successful read the
    // answer comes from memory; a failed read is tried again next time. The
    // token is registered as a log secret before anyone receives it.
    Result<std::optional<Credentials>> load_credentials(const std::filesystem::path& root);

    // The copy in memory: nothing before the first successful read, after a
    // sign-out, or when there is no saved sign-in. Never waits on I/O.
    std::optional<Credentials> current();

    // Writes the token into the store and the cache.
    Result<> store_session_token(const std::string& token);

    // Writes the file (without the token, as `save_credentials`) and makes
    // the credentials, token included, the copy in memory.
    Result<> save_credentials(const Credentials& credentials, const std::filesystem::path& root);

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

    // The saved sign-in as last read or written. `known` is empty until a
    // read succeeds. Every change raises the generation, so that a read
    // that began before a sign-in or sign-out cannot put back what it read.
    struct Memory {
        std::uint64_t generation = 0;
        std::optional<std::optional<Credentials>> known;
    };

    void remember(std::uint64_t generation, const std::optional<Credentials>& credentials);
    void change_memory(const std::function<void(std::optional<std::optional<Credentials>>&)>& change);

    os::CredentialStore& m_store;
    log::Logger m_logger;
    Guarded<TokenCache> m_cache;
    // Held only for a copy or an assignment, never through I/O.
    Guarded<Memory> m_memory;
};

// 1 to 8,192 bytes, each a visible ASCII character (0x21 to 0x7E).
bool token_is_wellformed(std::string_view token);

}  // namespace tulv::account
