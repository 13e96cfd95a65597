// The reply stream's raw request path: "/<job id>/<version>/<file>", read
// as it came (no percent-decoding, so an escaped slash or dot never becomes
// one). Pure; any thread.
#pragma once

#include <string_view>

#include "base/result.h"

namespace tulv::capture {

inline constexpr std::string_view kBadStreamKey = "视频流地址无效。";
inline constexpr std::string_view kBadStreamFile = "视频分片地址无效。";

// Views into the path it was parsed from.
struct StreamPath {
    std::string_view job;
    std::string_view version;
    std::string_view file;
};

// "/<32 hex digits>/<digits>/<index.m3u8 | init.mp4 | part-NNNNN.m4s>", raw
// (no percent-decoding); leading slashes are ignored. A bad shape, job or
// version is "视频流地址无效。", checked before the file name.
Result<StreamPath> parse_stream_path(std::string_view path);

}  // namespace tulv::capture
