// The strict `Job` reader on arbitrary bytes: it must refuse with its one
// sentence or accept without crashing, and a stream key taken from an
// accepted answer is always "<job id>/<digits>" for the job it came with.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/video_job_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tulv::net::video_job;
    const auto job = parse_job(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!job) {
        if (job.error() != kJobProtocolError) std::abort();
        return 0;
    }
    if (!job->video_path) return 0;
    // The answer's own id, and a fixed valid one, as the job the path must name.
    for (const std::string& id : {job->id, std::string("0123456789abcdef0123456789ABCDEF")}) {
        const auto key = stream_key_of(id, *job->video_path);
        if (!key) {
            if (key.error() != kStreamPathMismatch && key.error() != kStreamVersionInvalid) std::abort();
            continue;
        }
        const std::string_view version = std::string_view(*key).substr(std::min(key->size(), id.size() + 1));
        if (!key->starts_with(id + "/") || version.empty() ||
            !std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            *job->video_path != "/api/video/jobs/" + id + "/stream/" + std::string(version) + "/index.m3u8")
            std::abort();
    }
    return 0;
}
