// The development service's sign-in endpoints: the provider exchange
// (`POST /api/session`), the e-mail code (`POST /api/session/email-code`,
// `POST /api/session/email-code/verify`) and the signed-in account
// (`GET /api/account`). Every address receives the fixed code below; the
// provider exchange takes the ID token "dev-firebase:<address>". Accounts and
// sessions live in memory for the service's lifetime.
//
// Refusals as the hosted service words them: 400 "invalid_email",
// "email_disposable" (addresses at mailinator.com), "human_check_failed"
// (empty human-check token), "invalid_code"; 429 "too_many_attempts" with
// Retry-After 60 after five sends or five wrong codes for an address; 403
// "signup_limited" for the ID token "dev-firebase-limited"; 401 for other ID
// tokens and unknown sessions; 403 "account_revoked" for revoked sessions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

inline constexpr std::string_view kDevEmailCode = "246810";

class DevAccounts {
public:
    // Every session issued so far is refused from now on.
    void revoke_all();
    // Tokens issued so far, oldest first.
    std::vector<std::string> sessions() const;
    // The account id of an address that signed in, or empty text.
    std::string account_id(std::string_view email) const;

    struct State;
    explicit DevAccounts(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevAccounts add_account_endpoints(DevService& service);

}  // namespace tulv::testing
