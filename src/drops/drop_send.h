// Sending files and folders to another device of the account: a send is one
// task that prepares the files (a folder becomes one stored ZIP in the send's
// staging folder), finds the target in a freshly fetched device list, probes
// it, asks it to accept the offer and uploads the files, at most 3 at once,
// over the pinned client. Every step reaches the windows as `drop-progress`;
// a failed send is kept for `retry_drop`, a running one is ended through its
// cancel flag in `transfers`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/async.h"
#include "base/result.h"
#include "drops/drop_service.h"
#include "drops/protocol.h"

namespace tulv::drops {

inline constexpr std::string_view kBadTarget = "设备 ID 无效。";
inline constexpr std::string_view kCannotRetry = "这次发送已经不能重试了。";
inline constexpr std::string_view kNotAFile = "unreadable: 不是文件。";
inline constexpr std::size_t kUploadsAtOnce = 3;

// Registers the send and starts its task; the new id, or "设备 ID 无效。" /
// "没有要送的文件。" (nothing is started or emitted then).
Result<std::string> start_drop_send(std::shared_ptr<DropHost> host, std::vector<std::string> files,
                                    std::string target);

// Takes the failed send out of `retries` and starts it again under a new id.
Result<std::string> retry_drop_send(std::shared_ptr<DropHost> host, std::string_view id);

}  // namespace tulv::drops
