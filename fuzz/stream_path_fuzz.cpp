// The reply stream's raw path reader on arbitrary bytes: it must refuse or
// accept without crashing, and an accepted path is exactly its three parts
// (after the leading slashes) with a 32-hex-digit job, a digit version and
// one of the stream's file names, so nothing else can reach the service.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/stream_path.h"

namespace {

bool file_allowed(std::string_view file) {
    if (file == "index.m3u8" || file == "init.mp4") return true;
    return file.size() == 14 && file.starts_with("part-") && file.ends_with(".m4s") &&
           std::all_of(file.begin() + 5, file.begin() + 10, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto parsed = tulv::capture::parse_stream_path(input);
    if (!parsed) {
        if (parsed.error() != tulv::capture::kBadStreamKey && parsed.error() != tulv::capture::kBadStreamFile)
            std::abort();
        return 0;
    }
    std::string_view rest(input);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const std::string joined =
        std::string(parsed->job) + "/" + std::string(parsed->version) + "/" + std::string(parsed->file);
    const bool hex = parsed->job.size() == 32 && std::all_of(parsed->job.begin(), parsed->job.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                     });
    const bool digits = !parsed->version.empty() &&
                        std::all_of(parsed->version.begin(), parsed->version.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (joined != rest || !hex || !digits || !file_allowed(parsed->file)) std::abort();
    return 0;
}
