#include "account/saved_sign_in.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/atomic_write.h"
#include "base/read_file.h"
#include "base/record_json.h"

namespace tulv::account {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using log::LogLevel;
using log::LogModule;

// Removing a file that is already gone counts as done.
Result<> remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return fail(std::strerror(errno));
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

Result<std::optional<Credentials>> SavedSignIn::load_credentials(const fs::path& root) {
    const auto content = read_file_if_present(root / kCredentialsFile);
    if (!content) return fail(std::string(kCannotReadCredentials));
    // No file: no saved sign-in, and the store is not asked.
    if (!*content) return std::optional<Credentials>();
    auto parsed = read_credentials_file(**content);
    if (!parsed) return fail(std::string(kCredentialsMalformed));
    Credentials credentials = std::move(*parsed);

    if (!credentials.token.empty()) {
        // A file of the older form still holds the token: move it into the
        // store first, and only then rewrite the file without it, so that a
        // failure in between never loses the token.
        TRY(store_session_token(credentials.token));
        TRY(save_credentials(credentials, root));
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
    if (!token) return std::optional<Credentials>();
    m_logger.register_secret(*token);
    credentials.token = std::move(*token);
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
