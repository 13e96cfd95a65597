#include "capture/stream_path.h"

#include <algorithm>

#include "base/ascii.h"

namespace tulv::capture {
namespace {

bool stream_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_reply_stream_file(std::string_view file) {
    if (file == "index.m3u8" || file == "init.mp4") return true;
    constexpr std::string_view prefix = "part-";
    constexpr std::string_view suffix = ".m4s";
    return file.size() == prefix.size() + 5 + suffix.size() && file.starts_with(prefix) && file.ends_with(suffix) &&
           stream_digits(file.substr(prefix.size(), 5));
}

}  // namespace

Result<StreamPath> parse_stream_path(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    std::string_view parts[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto slash = path.find('/');
        if ((slash == std::string_view::npos) != (i == 2)) return fail(std::string(kBadStreamKey));
        parts[i] = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    const bool job_ok =
        parts[0].size() == 32 && std::ranges::all_of(parts[0], [](char c) { return ascii::hex_value(c) >= 0; });
    if (!job_ok || !stream_digits(parts[1])) return fail(std::string(kBadStreamKey));
    if (!is_reply_stream_file(parts[2])) return fail(std::string(kBadStreamFile));
    return StreamPath{parts[0], parts[1], parts[2]};
}

}  // namespace tulv::capture
