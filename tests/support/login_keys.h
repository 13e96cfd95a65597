// Signs a player in through the real login window with the keyboard
// (xdotool on $DISPLAY), as a newcomer does: Enter on the e-mail method, the
// address, Enter, then the code and Enter; and types a line into a window
// the same way. For the tests that start the real
// program; the service is asked through `service_saw`, whatever runs it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tulv::testing {

// The visible window titled "Tulv" of the program: before sign-in, the login
// window (the pet and the other windows carry other names or are hidden).
std::optional<std::string> login_window(pid_t program);

// Whether the service has received "METHOD /path".
using ServiceSaw = std::function<bool(std::string_view request)>;

// Types the address and the code into the program's login window, each
// step again until the service saw its request (a key that comes while the
// page is still opening the form is lost under load). Fails with what did
// not happen.
Result<> sign_in_with_keys(pid_t program, std::string_view email, std::string_view code, const ServiceSaw& service_saw);

// Replaces the text of the focused field of `window` with `line` (no single
// quotes) and presses Enter, again until the service saw `request`: a
// round whose keys were lost leaves the field as it was, and the next
// round starts over from it.
bool type_line_until_seen(const std::string& window, std::string_view line, std::string_view request,
                          const ServiceSaw& service_saw);

}  // namespace tulv::testing
