#include "friends/friend_list.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/utf8.h"

namespace tulv::friends {

namespace {
constexpr std::size_t kMaxHandle = 16;
constexpr std::size_t kMaxRequestId = 64;
}  // namespace

Result<std::string> check_friend_id(std::string_view typed) {
    std::string handle;
    for (std::size_t pos = 0; pos < typed.size();) {
        const std::size_t start = pos;
        const char32_t scalar = utf8::decode(typed, pos);
        if (scalar == U'-' || utf8::is_white_space(scalar)) continue;
        // Anything else is kept byte for byte, so that a non-ASCII letter
        // fails the check below instead of being folded into one that passes.
        handle.append(typed.substr(start, pos - start));
    }
    for (char& c : handle)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (handle.empty() || handle.size() > kMaxHandle || !ascii::only_alnum_or(handle, ""))
        return std::unexpected(std::string(kInvalidFriendId));
    return handle;
}

Result<std::string> check_request_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxRequestId || !ascii::only_alnum_or(id, "-_"))
        return std::unexpected(std::string(kInvalidRequestId));
    return std::string(id);
}

std::string lookup_path(std::string_view handle) { return fmt::format("/api/friends/lookup?handle={}", handle); }

std::string answer_path(std::string_view request, bool accept) {
    return fmt::format("/api/friends/requests/{}/{}", request, accept ? "accept" : "decline");
}

std::string remove_path(std::string_view handle) { return fmt::format("/api/friends/{}/remove", handle); }

std::string block_path(std::string_view handle, bool blocked) {
    return fmt::format("/api/friends/{}/{}", handle, blocked ? "block" : "unblock");
}

}  // namespace tulv::friends
