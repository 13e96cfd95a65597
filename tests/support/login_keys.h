// Signs a player in through the real login window with the keyboard
// (xdotool on $DISPLAY), as a newcomer does: Enter on the e-mail method, the
// address, Enter, then the code and Enter; and types a line into a window
// the same way. Each key sequence is sent once, when the program has said
// that the page takes it. For the tests that start the real program; the
// service is asked through `service_saw` and the program's log through
// `program_logged`, whatever runs them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::testing {

// The visible window titled "Tulv" of the program: before sign-in, the login
// window (the pet and the other windows carry other names or are hidden).
std::optional<std::string> login_window(pid_t program);

// Whether the service has received "METHOD /path".
using ServiceSaw = std::function<bool(std::string_view request)>;
// Whether the program's "app" log holds `event` from this run.
using ProgramLogged = std::function<bool(std::string_view event)>;

// Types the address and the code into the program's login window: the
// address once its page reported ready (`login_window_ready`, the e-mail
// method focused), the code once the core answered the address
// (`email_code_sent`: the page turns to the code field with that answer).
// Fails with what did not happen.
Result<> sign_in_with_keys(pid_t program, std::string_view email, std::string_view code, const ServiceSaw& service_saw,
                           const ProgramLogged& program_logged);

// Gives `window` the keyboard, replaces the text of its focused field with
// `line` (no single quotes) and presses Enter, once. The caller first waits
// for the sign that the field holds the focus.
bool type_line(const std::string& window, std::string_view line);

}  // namespace tulv::testing
