#include "account/verify.h"

#include <chrono>

#include "net/gateway.h"
#include "net/http_client.h"

namespace tulv::account::verify {
namespace {

constexpr std::size_t kAccountBodyLimit = 65'536;
constexpr std::size_t kRefusalBodyLimit = 4'096;

std::unexpected<VerifyFailure> failure(VerifyError kind, std::string_view text) {
    return fail(kind, std::string(text));
}

}  // namespace

std::string_view kind_text(VerifyError kind) {
    switch (kind) {
        case VerifyError::rejected: return "rejected";
        case VerifyError::signature_rejected: return "signature_rejected";
        case VerifyError::invalid: return "invalid";
        case VerifyError::unavailable: return "unavailable";
    }
    return "unavailable";
}

Task<Verified> verify_session(net::ServiceHandle service, Credentials credentials,
                             std::shared_ptr<net::Client> client) {
    // Saved data that cannot be right is refused without a request.
    if (!token_is_wellformed(credentials.token) || credentials.account_id.empty())
        co_return failure(VerifyError::rejected, kBadSavedToken);

    auto request = net::gateway::service_get(std::move(client), credentials.endpoint + "/api/account");
    net::gateway::set_bearer(request, credentials.token);
    request.timeout = std::chrono::seconds(10);
    auto sent = co_await net::gateway::gateway_send(std::move(service), std::move(request));
    if (!sent) co_return failure(VerifyError::unavailable, kUnreachable);
    net::Response& response = *sent;

    switch (response.status()) {
        case 200: {
            auto body = co_await net::gateway::read_limited_body(response, kAccountBodyLimit);
            if (!body) co_return failure(VerifyError::unavailable, body.error());
            auto account = read_account_text(*body);
            if (!account) co_return failure(VerifyError::invalid, kInvalidResult);
            if (auto checked = check_account(*account); !checked)
                co_return failure(VerifyError::invalid, checked.error());
            if (account->id != credentials.account_id) co_return failure(VerifyError::rejected, kOtherAccount);
            co_return std::move(*account);
        }
        case 401: {
            auto body = co_await net::gateway::read_limited_body(response, kRefusalBodyLimit);
            if (!body) co_return failure(VerifyError::unavailable, body.error());
            if (net::gateway::signature_error_code(*body))
                co_return failure(VerifyError::signature_rejected, kSignatureRefused);
            co_return failure(VerifyError::rejected, kSessionEnded);
        }
        case 403: co_return failure(VerifyError::rejected, kSessionEnded);
        default: co_return failure(VerifyError::unavailable, kServiceDown);
    }
}

}  // namespace tulv::account::verify
