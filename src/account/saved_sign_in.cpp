#include "account/saved_sign_in.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/atomic_write.h"
#include "base/json.h"

namespace tulv::account {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using log::LogLevel;
using log::LogModule;

// The whole file; nothing when it does not exist; the error otherwise.
Result<std::optional<std::string>> read_whole_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(std::strerror(errno));
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return fail(std::strerror(error));
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(content));
}

// Removing a file that is already gone counts as done.
Result<> remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return fail(std::strerror(errno));
}

Result<std::string> required_text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return fail(std::string("missing \"") + key + "\"");
    if (!found->is_string()) return fail(std::string("\"") + key + "\" is not a text");
    return found->get<std::string>();
}

// A JSON integer written without sign, fraction or exponent: the reader
// keeps those apart as unsigned numbers.
Result<std::uint64_t> required_unsigned(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return fail(std::string("missing \"") + key + "\"");
    if (!found->is_number_unsigned()) return fail(std::string("\"") + key + "\" is not an unsigned integer");
    return found->get<std::uint64_t>();
}

}  // namespace

Result<Credentials> read_credentials_file(std::string_view text) {
    const json value = TRY(json_io::parse_strict(text));
    if (!value.is_object()) return fail("not an object");
    Credentials credentials;
    credentials.endpoint = TRY(required_text(value, "endpoint"));
    credentials.account_id = TRY(required_text(value, "account_id"));
    if (const auto token = value.find("token"); token != value.end()) {
        if (!token->is_string()) return fail("\"token\" is not a text");
        credentials.token = token->get<std::string>();
    }
    credentials.expires_at = TRY(required_unsigned(value, "expires_at"));
    return credentials;
}

std::string write_credentials_file(const Credentials& credentials) {
    std::string out;
    out.reserve(128);
    out += "{\"endpoint\":";
    json_io::write_string(credentials.endpoint, out);
    out += ",\"account_id\":";
    json_io::write_string(credentials.account_id, out);
    out += ",\"expires_at\":";
    out += std::to_string(credentials.expires_at);
    out += '}';
    return out;
}

Result<> save_credentials(const Credentials& credentials, const fs::path& root) {
    if (!atomic_write_file(root / kCredentialsFile, write_credentials_file(credentials)))
        return fail(std::string(kCannotSaveCredentials));
    return {};
}

void remove_account_cache(const fs::path& root) { (void)remove_file(root / kAccountCacheFile); }

SavedSignIn::SavedSignIn(os::CredentialStore& store, log::Logger logger)
    : m_store(store), m_logger(std::move(logger)) {}

Result<std::optional<Credentials>> SavedSignIn::load_credentials(const fs::path& root) {
    const auto content = read_whole_file(root / kCredentialsFile);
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
