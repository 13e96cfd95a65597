// Reading the links of the program's own URL scheme. Outside input: any web
// page or process can open such a link, so these take any bytes. Pure; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tulv::app {

// The `session_uri` of a connect link (form-decoded; the first one counts),
// or nothing for any other link.
std::optional<std::string> connect_session_uri(std::string_view url, std::string_view own_scheme);

// Every URL must be an absolute URL, or the whole batch is ignored.
bool all_absolute_urls(const std::vector<std::string>& urls);

}  // namespace tulv::app
