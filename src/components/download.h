// The download of a component archive: at most three attempts (at once, 2 s
// after the first failed, 5 s after the second), each on a new client,
// streaming the body into the download file while it counts, hashes
// (SHA-256 against the manifest, BLAKE2b-512 for the signature) and reports
// the whole percent whenever it changes. A body longer than the manifest's
// size fails before the extra bytes are written; a failed attempt deletes
// its file. Runs in the install's task; file work goes to the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/async.h"
#include "base/result.h"
#include "components/components.h"
#include "components/manifest.h"
#include "components/signature.h"

namespace tulv::net {
struct ClientConfig;
}

namespace tulv::components {

inline constexpr std::string_view kTooLarge = "下载文件大小超出预期。";
inline constexpr std::string_view kIncompleteDownload = "下载文件不完整。";
inline constexpr std::string_view kDigestMismatch = "下载文件校验失败。";
inline constexpr std::string_view kNoDownloadClient = "无法建立下载连接。";

// 20 s to connect, 1,200 s for the whole request, "Tulv-Distribution: direct".
net::ClientConfig download_client_config();

// The share of `size` in whole percent, remainder dropped, at most 99.
std::uint8_t download_percent(std::uint64_t received, std::uint64_t size);

using PercentReport = std::function<void(std::uint8_t percent)>;

// The verified file's BLAKE2b-512 digest, or the last attempt's failure.
Task<Result<Blake2bDigest>> download_archive(const ComponentsWiring& wiring, Executor pool, ComponentSpec spec,
                                             std::filesystem::path file, PercentReport report);

}  // namespace tulv::components
