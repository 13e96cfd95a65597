// Serving a video that lies unencrypted in a cache file (the film window's
// downloads): the whole file, or the whole range asked, read 8 MiB at a time
// while the player takes it; always "video/mp4". The caller owns the file.
//
// Blocking: call from the blocking pool. Keeps no state; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shell/protocol_response.h"

namespace tulv::characters {

// 200, 206 or 416; 404 "缓存已移除。" (no file), 404 "缓存为空。", 500
// "无法读取缓存。" (open or read failed, or the file shrank meanwhile).
shell::ProtocolResponse serve_cached_video(const std::filesystem::path& path, const std::optional<std::string>& range);

}  // namespace tulv::characters
