// Links of the program's own URL scheme. The only link the program acts on is
// `connect?session_uri=…`, which ends an account link the player started;
// everything else is ignored. Main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace tulv::app {

// The `session_uri` of a connect link (form-decoded; the first one counts),
// or nothing for any other link.
std::optional<std::string> connect_session_uri(std::string_view url, std::string_view own_scheme);

// Every URL must be an absolute URL, or the whole batch is ignored.
bool all_absolute_urls(const std::vector<std::string>& urls);

// The deep-link listener. A connect link completes an account link only
// while one is pending; until the player can start one, links are logged
// and ignored, so a web page cannot raise a window or start work here by
// opening such a link.
void on_deep_link(App& app, const std::vector<std::string>& urls);

}  // namespace tulv::app
