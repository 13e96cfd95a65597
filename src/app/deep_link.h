// Links of the program's own URL scheme. The only link the program acts on is
// `connect?session_uri=…`, which ends an account link the player started;
// everything else is ignored. Main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/deep_link_url.h"

namespace tulv::app {

// The deep-link listener. A connect link completes an account link only
// while one is pending: it brings the onboarding window (else the game
// window) forward and starts the completion. Without a pending link it is
// logged and ignored, so a web page cannot raise a window or start work here
// by opening such a link.
void on_deep_link(App& app, const std::vector<std::string>& urls);

}  // namespace tulv::app
