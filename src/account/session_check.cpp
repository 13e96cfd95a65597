#include "account/session_check.h"

#include <nlohmann/json.hpp>

#include "account/companion.h"
#include "account/login_window.h"
#include "account/sign_in_wiring.h"
#include "account/verify.h"
#include "net/gateway.h"
#include "net/routes.h"
#include "account/context.h"
#include "base/runtime.h"
#include "base/wake.h"
#include "shell/loop.h"

namespace tulv::account::session_check {
namespace {

using log::LogLevel;
using log::LogModule;

// The gateway's one-at-a-time flag is its service context's.
void release_flag(const net::ServiceHandle& service) {
    if (service) net::gateway::clear_session_check_pending(*service);
}

// Gives the flag back when the task ends, however it ends, unless the
// session was found lost.
struct ReleaseFlag {
    net::ServiceHandle service;
    bool armed = true;
    ~ReleaseFlag() {
        if (armed) release_flag(service);
    }
};

}  // namespace

void start_session_check(Context& ctx, std::uint16_t status, std::string code) {
    auto task = ctx.spawn(session_check_task(ctx, status, std::move(code)), "session_check");
    // A stopping program starts nothing; the flag must not stay taken.
    if (!task) release_flag(ctx.service());
}

Task<bool> restart_or_sign_out(Context& ctx, bool cleared, std::string message) {
    if (cleared && ctx.sign_in.restart) {
        ctx.sign_in.restart->restart();
        co_return true;
    }
    ctx.session.set_signed_in(false);
    (void)ctx.session.set_identity(std::nullopt);
    (void)companion::store_verified_account(ctx.account, std::nullopt);
    log::log_event(ctx.logger, LogModule::app, LogLevel::warn, "session_lost_signed_out", std::nullopt,
                       nlohmann::json{{"error", message}});
    ctx.session.keep_lost_rejection(std::move(message));
    auto open = [&ctx] { (void)login_window::open_login_window(ctx); };
    co_await run_on_main(ctx.shell.loop, open);
    co_return false;
}

Task<void> session_check_task(Context& ctx, std::uint16_t status, std::string code) {
    ReleaseFlag release{ctx.service()};
    const auto& wiring = ctx.sign_in;
    if (!wiring.saved) co_return;
    auto* saved = wiring.saved;
    const auto root = ctx.data_dir;
    auto load = [saved, root] { return saved->load_credentials(root); };
    auto loaded = co_await blocking(ctx.runtime.blocking_executor(), load);
    if (!loaded || !*loaded) co_return;
    Credentials credentials = std::move(**loaded);
    // The token goes only to an endpoint that is still one of our routes.
    auto known = net::routes::is_route_url(ctx.routes, credentials.endpoint);
    if (!known || !*known) co_return;

    auto outcome = co_await verify::verify_session(ctx.service(), credentials, wiring.service_http);
    if (outcome || outcome.error().kind != verify::VerifyError::rejected) co_return;

    release.armed = false;
    auto clear = [saved, root] { return saved->clear_credentials(root); };
    const bool cleared = (co_await blocking(ctx.runtime.blocking_executor(), clear)).has_value();
    if (cleared)
        log::log_event(ctx.logger, LogModule::app, LogLevel::warn, "session_lost_restart", std::nullopt,
                           nlohmann::json{{"status", status}, {"code", code}});
    const bool restarting = co_await restart_or_sign_out(ctx, cleared, outcome.error().text);
    // Signed out, a later sign-in may need a check again.
    if (!restarting) release_flag(release.service);
}

}  // namespace tulv::account::session_check
