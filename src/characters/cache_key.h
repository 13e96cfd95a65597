// The installation's key of the sealed media cache: 32 random bytes, kept in
// the credential store as the entry "cache-key" (64 lower-case hex digits),
// never in a file or a log line. The first call that finds no entry creates
// the key, stores it and wipes both sealed folders (files sealed with a lost
// key are noise). A key once read stays in the cell for the life of the
// object; a failed read leaves the cell empty, so the next call tries again.
//
// Blocking: `get` may wait for the credential store; call it from the
// blocking pool. Any number of threads may call it: the read-or-create step
// runs under one lock, the filled cell is read without it.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/result.h"
#include "base/stopping.h"
#include "characters/keystream.h"
#include "log/logger.h"

namespace tulv::os {
class CredentialStore;
}

namespace tulv::characters {

inline constexpr std::string_view kKeyringUnavailable = "无法访问系统钥匙串，人物素材缓存不可用。";
inline constexpr std::string_view kKeyStateBroken = "素材缓存密钥状态异常。";

// A stored value: at least 64 characters, the first 64 hex digits (either
// case); characters after them are ignored.
Result<CacheKey> parse_cache_key(std::string_view stored);
// 64 lower-case hex digits in byte order.
std::string cache_key_text(const CacheKey& key);

class CacheKeyCell {
public:
    // Without a store (no Secret Service) every call fails with
    // `kKeyringUnavailable`. `logger` receives `cache_key_unavailable`,
    // unless the program is stopping (`stopping`; none: never), when the
    // log is closed.
    CacheKeyCell(os::CredentialStore* store, std::filesystem::path data_dir, std::optional<log::Logger> logger,
                 std::optional<Stopping> stopping = std::nullopt);
    CacheKeyCell(const CacheKeyCell&) = delete;
    CacheKeyCell& operator=(const CacheKeyCell&) = delete;

    Result<CacheKey> get();

private:
    Result<CacheKey> read_or_create();
    void log_unavailable(const std::string& error) const;

    os::CredentialStore* m_store;
    std::filesystem::path m_data_dir;
    std::optional<log::Logger> m_logger;
    std::optional<Stopping> m_stopping;
    Guarded<std::optional<CacheKey>> m_locked;
    // Set (release) after `m_key` is written; never cleared.
    std::atomic<bool> m_ready{false};
    CacheKey m_key{};
};

}  // namespace tulv::characters
