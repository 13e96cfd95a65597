// Who may call the invoke channel. WebKit sends a custom scheme no CORS
// preflight, so a POST from any page (a `no-cors` one included) reaches the
// handler; the handler decides itself: it requires a header that a
// `no-cors` request cannot carry, refuses an `Origin` that is present and
// not the app origin, and refuses a web view whose document is not of the
// app origin. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::shell {

inline constexpr std::string_view kInvokeHeader = "X-Tulv-Invoke";

struct InvokeCaller {
    std::string method;
    std::optional<std::string> origin;
    bool has_invoke_header = false;
    // The address of the document the calling web view shows.
    std::string document_uri;
};

// True for an address of the app origin ("tulv://localhost/…").
bool is_app_document(std::string_view uri);

// Ok, or the refusal text (answered 403).
Result<> check_invoke_caller(const InvokeCaller& caller);

// The command named by an invoke address ("ipc://localhost/<command>"),
// percent-decoded; an empty or malformed name is an error.
Result<std::string> invoke_command_from_uri(std::string_view uri);

// The JSON body of an error answer: {"error": text}.
std::string error_body(std::string_view text);

}  // namespace tulv::shell
