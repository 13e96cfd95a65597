// What the shell answers when a page asks the web view for a permission
// (camera, microphone, device list, notifications, location, …). Nothing is
// ever put to the player as a prompt: the program asks for consent in its
// own windows and stores it. A request passes only when it is for audio
// capture alone or for the list of devices, the asking view shows a page of
// the app origin, and the stored consent allows the microphone there;
// everything else is denied. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tulv::shell {

enum class PermissionAskKind { audio_capture, device_info, other };

// One request as the shell sorts it.
struct PermissionAsk {
    std::string label;  // the asking window
    PermissionAskKind kind = PermissionAskKind::other;
    std::string page_uri;  // what the view shows
};

// Whether `url` lies in `origin` ("scheme://host[:port]"): scheme, host and
// port compared, the port given or the scheme's default. Opaque origins
// (the app's own scheme has one) would all read "null" and match each
// other, so they are compared by these parts as well. A text that is no
// absolute URL with a host never matches.
bool same_origin(std::string_view url, std::string_view origin);

// The shell's answer: true to allow.
bool allow_permission_request(const PermissionAsk& ask, bool microphone_allowed);

}  // namespace tulv::shell
