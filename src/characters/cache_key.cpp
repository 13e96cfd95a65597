#include "characters/cache_key.h"

#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "characters/sealed_cache.h"
#include "os/credential_store.h"

namespace tulv::characters {
namespace {

constexpr std::string_view kNotHexKey = "cache key is not 64 hex digits";

}  // namespace

Result<CacheKey> parse_cache_key(std::string_view stored) {
    if (stored.size() < 64) return fail(std::string(kNotHexKey));
    // The same reading as an object id's vector, twice: 2 × 32 hex digits.
    auto high = object_iv(stored.substr(0, 32));
    auto low = object_iv(stored.substr(32, 32));
    if (!high || !low) return fail(std::string(kNotHexKey));
    CacheKey key{};
    std::copy(high->begin(), high->end(), key.begin());
    std::copy(low->begin(), low->end(), key.begin() + 16);
    return key;
}

std::string cache_key_text(const CacheKey& key) {
    return hex::lower(key.data(), key.size());
}

CacheKeyCell::CacheKeyCell(os::CredentialStore* store, std::filesystem::path data_dir,
                           std::optional<log::Logger> logger, std::optional<Stopping> stopping)
    : m_store(store), m_data_dir(std::move(data_dir)), m_logger(std::move(logger)), m_stopping(stopping) {}

Result<CacheKey> CacheKeyCell::get() {
    if (m_ready.load(std::memory_order_acquire)) return m_key;
    auto locked = m_locked.lock();
    if (!locked) return fail(std::string(kKeyStateBroken));
    if (**locked) return ***locked;
    auto key = read_or_create();
    if (!key) {
        log_unavailable(key.error());
        return fail(std::string(kKeyringUnavailable));
    }
    // The key never appears in a log line, even through an error text.
    if (m_logger) m_logger->register_secret(cache_key_text(*key));
    **locked = *key;
    m_key = *key;
    m_ready.store(true, std::memory_order_release);
    return *key;
}

Result<CacheKey> CacheKeyCell::read_or_create() {
    if (!m_store) return fail("no credential store");
    auto stored = TRY(m_store->read(os::kCacheKeyEntry));
    if (stored) return parse_cache_key(*stored);

    CacheKey fresh{};
    if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return fail("no random bytes");
    TRY(m_store->write(os::kCacheKeyEntry, cache_key_text(fresh)));
    // Whatever lies in the sealed folders was sealed with a key that is gone.
    std::error_code ignored;
    std::filesystem::remove_all(sealed_dir(m_data_dir, SealedKind::objects), ignored);
    std::filesystem::remove_all(sealed_dir(m_data_dir, SealedKind::characters), ignored);
    return fresh;
}

void CacheKeyCell::log_unavailable(const std::string& error) const {
    // A store that answers only after the exit began (an unlock prompt that
    // failed) must not write after the log's last line.
    if (!m_logger || (m_stopping && (*m_stopping)())) return;
    log::log_event(*m_logger, log::LogModule::app, log::LogLevel::error, "cache_key_unavailable", std::nullopt,
                   nlohmann::json{{"error", error}});
}

}  // namespace tulv::characters
