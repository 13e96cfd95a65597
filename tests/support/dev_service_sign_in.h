// The development service's stand-ins for the browser sign-ins, so that the
// whole flow runs on loopback:
// - `GET /firebase-config.json`: the six sign-in values, the Google desktop
//   client in Google's published forms;
// - `GET /desktop-sign-in.html?provider=&port=&state=`: the relay page. It
//   signs in at once and redirects (302) to the loopback callback with the
//   state and the ID token "dev-firebase:<provider>.player@example.com",
//   which the provider exchange of the account endpoints accepts;
// - `GET /google/authorize`: Google's consent screen, consenting at once: a
//   302 to the redirect URI with a one-time code and the state;
// - `POST /google/token`: Google's token endpoint. It checks the client, the
//   redirect URI and the PKCE verifier against the code's challenge, and
//   answers an access token and the ID token "dev-firebase:google.player@
//   example.com" (the page's hosted sign-in is a stand-in as well, so the
//   Google ID token is already the one `login` exchanges).
// A refused request gets 400 with an "error" code in Google's words.
// The relay page's real host is the auth domain over https; a test that
// plays the browser fetches it from this service instead.
#pragma once

#include <string>
#include <string_view>

#include "dev_service.h"

namespace tulv::testing {

inline constexpr std::string_view kDevGoogleClientId = "dev-client.apps.googleusercontent.com";
inline constexpr std::string_view kDevGoogleClientSecret = "GOCSPX-dev";
inline constexpr std::string_view kDevAuthDomain = "localhost";
inline constexpr std::string_view kDevGoogleAuthorizePath = "/google/authorize";
inline constexpr std::string_view kDevGoogleTokenPath = "/google/token";

// The address the stand-ins sign in as: "<provider>.player@example.com".
std::string dev_browser_address(std::string_view provider);

void add_sign_in_endpoints(DevService& service);

}  // namespace tulv::testing
