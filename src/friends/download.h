// Bringing an accepted delivery's files from the service's storage into the
// Downloads folder, one after the other: each fetched with a plain GET
// (https, or plain http to a loopback host; at most 5 redirects under the
// same rule), streamed into ".tulv-friend-<id>-<i>.part" (never through a
// link), held to its registered size, then landed under a free name. The
// first failure ends the job; what landed before it stays and is announced.
// Progress reaches the windows as `friend-file-receive`.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "friends/delivery.h"
#include "friends/delivery_records.h"

namespace tulv::friends {

inline constexpr std::string_view kBadDownload = "下载信息无效。";
inline constexpr std::string_view kNoDownloads = "无法定位下载目录。";
inline constexpr std::string_view kDownloadTooLong = "下载的文件比登记的大。";
inline constexpr std::string_view kDownloadMismatch = "下载的文件与登记的不一致。";
inline constexpr std::size_t kMaxRedirects = 5;

struct DownloadJob {
    std::string id;
    std::string from;
    std::vector<Download> downloads;
};

// The address of a download or of a redirect it follows.
bool usable_download_url(std::string_view url);

// ".tulv-friend-<id>-<index>.part"
std::string download_part_name(std::string_view id, std::size_t index);

Task<void> download_friend_file(std::shared_ptr<FriendHost> host, DownloadJob job);

}  // namespace tulv::friends
