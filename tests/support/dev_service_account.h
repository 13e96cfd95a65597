// The development service's sign-in endpoints: the provider exchange
// (`POST /api/session`), the e-mail code (`POST /api/session/email-code`,
// `POST /api/session/email-code/verify`) and the signed-in account
// (`GET /api/account`). Every address receives the fixed code below; the
// provider exchange takes the ID token "dev-firebase:<address>". The scripted
// players below answer with their basics and current character filled in;
// what a player saved since (profile, questionnaire, chosen character: the
// record of `DevService::players`) fills the account over that. Accounts and
// sessions are kept in the service's store (document "accounts"), so a
// service started again on the same data folder accepts the sessions the
// last one issued; the store holds a digest of each token, never the token.
// Send and attempt counts and pending codes last for the service's lifetime.
// `GET /human-check` is the human-check page the login window frames: it
// passes at once and posts a token to its parent.
//
// Refusals as the hosted service words them: 400 "invalid_email",
// "email_disposable" (addresses at mailinator.com), "human_check_failed"
// (empty human-check token), "invalid_code"; 429 "too_many_attempts" with
// Retry-After 60 after five sends or five wrong codes for an address; 403
// "signup_limited" for the ID token "dev-firebase-limited"; 401 for other ID
// tokens and unknown sessions; 403 "account_revoked" for revoked sessions.
//
// The hosted service reads the client text (it decides whether an update is
// required) and the player's locale from every sign-in request; this one
// records both, for the tests to read back.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

inline constexpr std::string_view kDevEmailCode = "246810";

// Three scripted players, one for each first window of a companion start:
// any other address is a new player whose basics are missing; this one has
// the basics but has not chosen a character yet; this one has both (Rain).
// A fourth is ready too, with Ash: a friend of the third for two programs
// side by side (dev_service_friend_road.h).
inline constexpr std::string_view kDevUnchosenPlayer = "unchosen.player@example.com";
inline constexpr std::string_view kDevReadyPlayer = "ready.player@example.com";
// The character a signed-in test chooses for its player.
inline constexpr std::string_view kSignedInCharacter = "0190a5b2c3d47abca123456789abcdef";
inline constexpr std::string_view kDevReadyCharacter = "0193c0de0a0170008000000000000001";
inline constexpr std::string_view kDevFriendPlayer = "ready.friend@example.com";
inline constexpr std::string_view kDevFriendCharacter = "0193c0de0a0170008000000000000002";

// The descriptive headers of one sign-in request, by the path it came to.
struct DevSignInRequest {
    std::string path;
    std::optional<std::string> client;  // x-tulv-client
    std::optional<std::string> locale;  // accept-language
};

class DevAccounts {
public:
    // Every session issued so far is refused from now on. Must not be called
    // once the service is gone (it saves to the service's store).
    void revoke_all();
    // Tokens issued by this service so far, oldest first (tokens of an
    // earlier start are known only by their digest).
    std::vector<std::string> sessions() const;
    // The account id of an address that signed in, or empty text.
    std::string account_id(std::string_view email) const;
    // The account id of a live session's bearer token, or empty text.
    std::string account_of_token(std::string_view token) const;
    // Every sign-in request so far (e-mail code, its verification, provider
    // exchange), in the order received, refused ones included.
    std::vector<DevSignInRequest> sign_in_requests() const;
    // A new session of the address, as a sign-in grants it (the account is
    // made on its first); its bearer token.
    std::string open_session(std::string_view email);
    // The record `GET /api/account` answers for every account made so far,
    // in no set order.
    std::vector<nlohmann::json> records() const;

    struct State;
    explicit DevAccounts(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevAccounts add_account_endpoints(DevService& service);

}  // namespace tulv::testing
