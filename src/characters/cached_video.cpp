#include "characters/cached_video.h"

#include "shell/media_file.h"
#include "shell/stream_route.h"

namespace tulv::characters {

shell::ProtocolResponse serve_cached_video(const std::filesystem::path& path, const std::optional<std::string>& range) {
    shell::FileAnswerRequest request;
    request.path = path;
    request.range = range;
    request.caps = shell::kCachedVideoCaps;
    request.content_type = "video/mp4";
    return shell::serve_file_range(request);
}

}  // namespace tulv::characters
