// The sign-in's outside parties, wired by the start-up before any command or
// task runs and owned by the application.
#pragma once

#include <memory>
#include <string>

namespace tulv::net {
class Client;
}

namespace tulv::account {

class SavedSignIn;

// The Google desktop sign-in's outside parties: Google's OAuth 2.0 endpoints
// for installed applications (the published ones unless the start-up or a
// test says otherwise) and the client of the token exchange (no request id,
// bearer or signature). Without a client the exchange answers as an
// unreachable Google.
struct GoogleSignInWiring {
    std::string authorization_endpoint = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string token_endpoint = "https://oauth2.googleapis.com/token";
    std::shared_ptr<net::Client> oauth_http;
};

// Ends the program through its normal exit and starts it again; the
// program's own implementation lives with its main loop.
class ProgramRestart {
public:
    virtual ~ProgramRestart() = default;
    virtual void restart() = 0;
};

// What the sign-in needs beyond the core record. Without it (tests of other
// parts) nothing is restored and no sign-in can finish.
struct SignInWiring {
    // The saved sign-in with the process-wide token cache.
    SavedSignIn* saved = nullptr;
    // The account-service client (session check, e-mail code) and the
    // sign-in client (provider sign-in: no redirects).
    std::shared_ptr<net::Client> service_http;
    std::shared_ptr<net::Client> sign_in_http;
    // Asked for once a lost session was cleared; none: the player is
    // signed out in place.
    ProgramRestart* restart = nullptr;
};

}  // namespace tulv::account
