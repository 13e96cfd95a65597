#include "capture/image_path.h"

#include <vector>

#include "commands/window_guards.h"

namespace tulv::capture {
namespace {

std::vector<std::string_view> segments_of(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    std::vector<std::string_view> out;
    for (;;) {
        const auto slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return out;
        path.remove_prefix(slash + 1);
    }
}

// The same reading as the numbered window labels, with no prefix.
std::optional<std::uint64_t> number(std::string_view text) {
    return commands::window_guards::numbered_label(text, "");
}

}  // namespace

Result<ImagePath> read_image_path(std::string_view path) {
    const auto parts = segments_of(path);
    if (parts.size() == 3 && parts[0] == "capture") {
        const auto session = number(parts[1]);
        const auto screen = number(parts[2]);
        if (!session || !screen) return fail(std::string(kBadCapturePath));
        return CaptureImagePath{*session, *screen};
    }
    if (parts.size() == 2 && parts[0] == "pin") {
        const auto id = number(parts[1]);
        if (!id) return fail(std::string(kBadPinPath));
        return PinImagePath{*id};
    }
    return fail(std::string(kBadCapturePath));
}

}  // namespace tulv::capture
