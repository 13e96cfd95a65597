#include "support/dev_companion.h"

#include <chrono>

#include "app/contexts.h"
#include "account/context.h"
#include "account/companion.h"
#include "account/sign_in.h"
#include "net/gateway.h"
#include "support/dev_service.h"
#include "support/in_process_app.h"

namespace tulv::testing {
namespace {

Task<Result<account::sign_in::SessionGrant>> exchange(net::ServiceHandle service, std::string url,
                                                     std::string email) {
    if (!service) co_return fail("no gateway");
    auto request = net::gateway::service_post(service->service_http, url + std::string(account::sign_in::kSessionPath));
    net::gateway::set_bearer(request, "dev-firebase:" + email);
    auto reply = co_await net::gateway::gateway_send(service, std::move(request));
    if (!reply) co_return fail(reply.error().text);
    auto body = co_await net::gateway::read_limited_body(*reply, 65'536);
    if (!body) co_return fail(body.error());
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    co_return account::sign_in::read_session_grant(*body, static_cast<std::uint64_t>(now));
}

Task<Result<>> sign_in_and_start(app::App& app, std::string url, std::string email) {
    auto grant = co_await exchange(app.service(), url, std::move(email));
    if (!grant) co_return fail(grant.error());
    account::Credentials credentials{url, grant->account.id, grant->token, grant->expires_at};
    co_return co_await account::companion::start_companion(*app.contexts().account, std::move(grant->account), std::move(credentials));
}

}  // namespace

Result<> start_dev_companion(InProcessApp& program, const DevService& service, std::string_view email) {
    auto started = program.run(sign_in_and_start(*program.app, service.url(), std::string(email)));
    if (!started) return fail("the companion start did not end");
    return *started;
}

}  // namespace tulv::testing
