#include "account/relay_sign_in.h"

#include <algorithm>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "account/firebase_config.h"
#include "account/sign_in.h"
#include "account/context.h"
#include "commands/window_guards.h"
#include "base/ascii.h"
#include "base/utf8.h"

namespace tulv::account::relay_sign_in {
namespace {

// A host whose last label is a number is read as an IPv4 address by a
// browser, so it must be one ("1.2.3.999" is no host at all).
bool browser_host(std::string_view host) {
    auto last = host;
    if (last.ends_with('.')) last.remove_suffix(1);
    if (const auto dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(dot + 1);
    const bool numeric = !last.empty() && std::all_of(last.begin(), last.end(), ascii::is_digit);
    if (!numeric) return true;
    boost::system::error_code ec;
    (void)boost::asio::ip::make_address_v4(std::string(host), ec);
    return !ec;
}

}  // namespace

Result<std::string> relay_domain(std::string_view auth_domain) {
    const auto domain = utf8::trim_white_space(auth_domain);
    if (domain.empty() || !ascii::only_alnum_or(domain, "-.")) return fail(std::string(kBadAuthDomain));
    return std::string(domain);
}

Result<std::string> relay_page_url(std::string_view domain, std::string_view provider, std::uint16_t port,
                                   std::string_view state) {
    const std::string address = "https://" + std::string(domain) + std::string(kRelayPath);
    if (!boost::urls::parse_uri(address) || !browser_host(domain)) return fail(std::string(kBadRelayAddress));
    const auto port_text = std::to_string(port);
    return address + "?" + oauth_callback::form_pairs({{"provider", provider}, {"port", port_text}, {"state", state}});
}

Result<std::string> judge_relay_callback(const oauth_callback::OAuthCallback& callback) {
    if (callback.error) {
        if (*callback.error == oauth_callback::kCancelled || *callback.error == kAccountExists)
            return fail(*callback.error);
        return fail(std::string(kFailed));
    }
    if (!callback.token || callback.token->empty() || callback.token->size() > kMaxToken)
        return fail(std::string(kFailed));
    return *callback.token;
}

Task<Result<nlohmann::json>> bridge_oauth(commands::Call call, std::string provider) {
    auto& ctx = call.context<Context>();
    if (auto allowed = commands::window_guards::require_login_window(call.label); !allowed)
        co_return fail(allowed.error());
    if (provider != "facebook" && provider != "apple") co_return fail(std::string(sign_in::kUnsupportedMethod));
    auto file = co_await firebase_config::load_firebase_file(ctx);
    if (!file) co_return fail(file.error());
    auto domain = relay_domain(file->firebase.auth_domain);
    if (!domain) co_return fail(domain.error());

    auto listener = oauth_callback::bind_loopback(co_await asio::this_coro::executor);
    if (!listener) co_return fail(std::string(kCannotListen));
    const auto port = (*listener)->port();
    if (!port) co_return fail(std::string(kNoPort));
    const auto state = oauth_callback::new_pkce();
    auto address = relay_page_url(*domain, provider, *port, state);
    if (!address) co_return fail(address.error());
    auto opened = co_await oauth_callback::open_in_browser(ctx, std::move(*address));
    if (!opened) co_return fail(opened.error());

    auto wait = co_await oauth_callback::await_sign_in_callback(ctx, **listener, state);
    if (!wait.connection) co_return fail(wait.outcome.error());
    const auto answer = wait.outcome ? judge_relay_callback(*wait.outcome) : Result<std::string>(fail(wait.outcome.error()));
    co_await oauth_callback::oauth_result_page(ctx, std::move(wait.connection), answer.has_value());
    if (!answer) co_return fail(answer.error());
    co_return nlohmann::json(*answer);
}

}  // namespace tulv::account::relay_sign_in
