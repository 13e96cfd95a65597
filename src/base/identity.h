// Who the program is: the one place that names the application identifier,
// which names the data root, the credential-store service and the desktop
// entry.
#pragma once

#include <string_view>

namespace tulv::identity {

inline constexpr std::string_view kAppIdentifier = "app.tulv.companion";
inline constexpr std::string_view kProductName = "Tulv";
inline constexpr std::string_view kAppVersion = TULV_VERSION;

}  // namespace tulv::identity
