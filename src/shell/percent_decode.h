// Percent escapes in the paths of our URL schemes and of the media server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tulv::shell {

// Every "%XX" decoded; a malformed escape or a decoded NUL gives none.
std::optional<std::string> percent_decode(std::string_view text);

// Malformed escapes kept as written (for lookups where a miss is harmless).
std::string percent_decode_lenient(std::string_view text);

}  // namespace tulv::shell
