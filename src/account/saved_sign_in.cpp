#include "account/saved_sign_in.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/atomic_write.h"
#include "base/read_file.h"
#include "base/record_json.h"
#include "base/text.h"

namespace tulv::account {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using log::LogLevel;
using log::LogModule;

// Removing a file that is already gone counts as done.
Result<> remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return fail(text::errno_text(errno));
}

}  // namespace

Result<Credentials> read_credentials_file(std::string_view text) { return record::read_json<Credentials>(text); }

std::string write_credentials_file(const Credentials& credentials) { return record::write_json(credentials); }

Result<> save_credentials(const Credentials& credentials, const fs::path& root) {
    if (!atomic_write_file(root / kCredentialsFile, write_credentials_file(credentials)))
        return fail(std::string(kCannotSaveCredentials));
    return {};
}

void remove_account_cache(const fs::path& root) { (void)remove_file(root / kAccountCacheFile); }

SavedSignIn::SavedSignIn(os::CredentialStore& store, log::Logger logger)
    : m_store(store), m_logger(std::move(logger)) {}

std::optional<Credentials> SavedSignIn::current() {
    // A poisoned lock reads as no saved sign-in: the call goes out unsigned
    // and the service answers it as such.
    auto memory = m_memory.lock();
    if (!memory || !(*memory)->known) return std::nullopt;
    return *(*memory)->known;
}

void SavedSignIn::remember(std::uint64_t generation, const std::optional<Credentials>& credentials) {
    auto memory = m_memory.lock_ignoring_poison();
    if (memory->generation == generation) memory->known = credentials;
}

void SavedSignIn::change_memory(const std::function<void(std::optional<std::optional<Credentials>>&)>& change) {
    auto memory = m_memory.lock_ignoring_poison();
    ++memory->generation;
    change(memory->known);
}

Result<std::optional<Credentials>> SavedSignIn::load_credentials(const fs::path& root) {
    std::uint64_t generation = 0;
    {
        auto memory = m_memory.lock_ignoring_poison();
        if (memory->known) return *memory->known;
        generation = memory->generation;
    }
    const auto content = read_file_if_present(root / kCredentialsFile);
    if (!content) return fail(std::string(kCannotReadCredentials));
    // No file: no saved sign-in, and the store is not asked.
    if (!*content) {
        remember(generation, std::nullopt);
        return std::optional<Credentials>();
    }
    auto parsed = read_credentials_file(**content);
    if (!parsed) return fail(std::string(kCredentialsMalformed));
    Credentials credentials = std::move(*parsed);

    if (!credentials.token.empty()) {
        // A file of the older form still holds the token: move it into the
        // store first, and only then rewrite the file without it, so that a
        // failure in between never loses the token.
        TRY(store_session_token(credentials.token));
        TRY(account::save_credentials(credentials, root));
        // Token and file were written just now: they are the sign-in in force.
        change_memory([&credentials](std::optional<std::optional<Credentials>>& known) { known = credentials; });
        return std::optional<Credentials>(std::move(credentials));
    }

    std::optional<std::string> token;
    {
        auto cache = m_cache.lock();
        if (!cache) return fail(std::string(kCredentialsStateBroken));
        if ((*cache)->state == CacheState::unread) {
            auto stored = m_store.read(os::kSessionTokenEntry);
            if (!stored) {
                // The cache stays unread, so the next call asks the store again.
                log::log_event(m_logger, LogModule::app, LogLevel::error, "session_token_read_failed",
                                   std::nullopt, json{{"error", stored.error()}});
                return fail(std::string(kKeyringReadFailed));
            }
            if (*stored) {
                (*cache)->state = CacheState::present;
                (*cache)->token = std::move(**stored);
            } else {
                (*cache)->state = CacheState::absent;
            }
        }
        if ((*cache)->state == CacheState::present) token = (*cache)->token;
    }
    // A file without its token in the store counts as no saved sign-in; the
    // file stays.
    if (!token) {
        remember(generation, std::nullopt);
        return std::optional<Credentials>();
    }
    m_logger.register_secret(*token);
    credentials.token = std::move(*token);
    remember(generation, credentials);
    return std::optional<Credentials>(std::move(credentials));
}

Result<> SavedSignIn::store_session_token(const std::string& token) {
    // Registered before anything can log it.
    m_logger.register_secret(token);
    auto cache = m_cache.lock();
    if (!cache) return fail(std::string(kCredentialsStateBroken));
    if (auto written = m_store.write(os::kSessionTokenEntry, token); !written) {
        log::log_event(m_logger, LogModule::app, LogLevel::error, "session_token_write_failed", std::nullopt,
                           json{{"error", written.error()}});
        return fail(std::string(kKeyringWriteFailed));
    }
    (*cache)->state = CacheState::present;
    (*cache)->token = token;
    // The file's half of a new sign-in comes with `save_credentials`; until
    // then the copy in memory holds the new token only when it held the
    // rest already.
    change_memory([&token](std::optional<std::optional<Credentials>>& known) {
        if (known && *known) {
            (*known)->token = token;
        } else {
            known.reset();
        }
    });
    return {};
}

Result<> SavedSignIn::save_credentials(const Credentials& credentials, const fs::path& root) {
    TRY(account::save_credentials(credentials, root));
    m_logger.register_secret(credentials.token);
    change_memory([&credentials](std::optional<std::optional<Credentials>>& known) { known = credentials; });
    return {};
}

Result<> SavedSignIn::clear_credentials(const fs::path& root) {
    {
        auto cache = m_cache.lock();
        if (!cache) return fail(std::string(kCredentialsStateBroken));
        if (auto removed = m_store.remove(os::kSessionTokenEntry); !removed) {
            log::log_event(m_logger, LogModule::app, LogLevel::error, "session_token_remove_failed",
                               std::nullopt, json{{"error", removed.error()}});
            return fail(std::string(kKeyringRemoveFailed));
        }
        (*cache)->state = CacheState::absent;
        (*cache)->token.clear();
    }
    change_memory([](std::optional<std::optional<Credentials>>& known) { known = std::optional<Credentials>(); });
    remove_account_cache(root);
    if (!remove_file(root / kCredentialsFile)) return fail(std::string(kCannotDeleteCredentials));
    return {};
}

bool token_is_wellformed(std::string_view token) {
    if (token.empty() || token.size() > 8192) return false;
    for (const char c : token) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7e) return false;
    }
    return true;
}

}  // namespace tulv::account
