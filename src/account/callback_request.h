// The request head that reaches the sign-in callback listener, read into what
// it asks for. Outside input: any local process can send it, so the reader
// takes any bytes and refuses what is not a GET of the callback path. Pure;
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tulv::account::oauth_callback {

inline constexpr std::string_view kCallbackPath = "/oauth/callback";

// The decoded query of an accepted callback; a key absent from the query is
// absent here.
struct OAuthCallback {
    std::optional<std::string> code;
    std::optional<std::string> token;
    std::optional<std::string> error;
    bool operator==(const OAuthCallback&) const = default;
};

// What a complete request head asks for: the callback with its query values
// (the last of a repeated key wins, invalid UTF-8 replaced), or nothing for
// any other request, which is answered 404.
struct CallbackRequest {
    OAuthCallback callback;
    std::optional<std::string> state;
};
std::optional<CallbackRequest> read_callback_request(std::string_view head);

}  // namespace tulv::account::oauth_callback
