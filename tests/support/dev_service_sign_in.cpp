#include "dev_service_sign_in.h"

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "account/oauth_callback.h"

namespace tulv::testing {
namespace {

using Form = std::map<std::string, std::string>;

std::string value(const Form& form, const std::string& key) {
    const auto found = form.find(key);
    return found == form.end() ? std::string() : found->second;
}

DevReply redirect(std::string location) {
    auto reply = DevReply::text(302, "<!doctype html><a href=\"" + location + "\">continue</a>", "text/html");
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

bool loopback_redirect(std::string_view uri) {
    return uri.starts_with("http://127.0.0.1:") && uri.ends_with(account::oauth_callback::kCallbackPath);
}

struct GoogleCode {
    std::string challenge;
    std::string redirect_uri;
    std::string address;
};

struct State {
    std::mutex mutex;
    std::map<std::string, GoogleCode> codes;
    unsigned issued = 0;
};

DevReply relay_page(const DevRequest& request) {
    const auto form = dev_read_form(request.query);
    if (!form) return DevReply::error(400, "invalid_request");
    const auto provider = value(*form, "provider");
    const auto port = value(*form, "port");
    const auto state = value(*form, "state");
    const bool port_ok = !port.empty() && port.size() <= 5 &&
                         port.find_first_not_of("0123456789") == std::string::npos && std::stoul(port) <= 65535;
    if ((provider != "facebook" && provider != "apple") || !port_ok || state.empty())
        return DevReply::error(400, "invalid_request");
    return redirect("http://127.0.0.1:" + port + std::string(account::oauth_callback::kCallbackPath) + "?" +
                    account::oauth_callback::form_pairs(
                        {{"state", state}, {"token", "dev-firebase:" + dev_browser_address(provider)}}));
}

}  // namespace

std::string dev_browser_address(std::string_view provider) { return std::string(provider) + ".player@example.com"; }

void add_sign_in_endpoints(DevService& service) {
    service.route("GET", "/firebase-config.json", [](const DevRequest&) {
        return DevReply::json(200, nlohmann::json{{"apiKey", "dev-api-key"},
                                                  {"authDomain", std::string(kDevAuthDomain)},
                                                  {"projectId", "tulv-dev"},
                                                  {"appId", "1:000000000000:web:dev"},
                                                  {"googleDesktopClientId", std::string(kDevGoogleClientId)},
                                                  {"googleDesktopClientSecret", std::string(kDevGoogleClientSecret)}});
    });

    service.route("GET", "/desktop-sign-in.html", relay_page);

    auto state = std::make_shared<State>();
    service.route("GET", std::string(kDevGoogleAuthorizePath), [state](const DevRequest& request) {
        const auto form = dev_read_form(request.query);
        if (!form) return DevReply::error(400, "invalid_request");
        const auto redirect_uri = value(*form, "redirect_uri");
        if (value(*form, "client_id") != kDevGoogleClientId) return DevReply::error(400, "invalid_client");
        if (value(*form, "response_type") != "code" || value(*form, "code_challenge_method") != "S256" ||
            value(*form, "code_challenge").size() != 43 || value(*form, "state").empty() ||
            !loopback_redirect(redirect_uri))
            return DevReply::error(400, "invalid_request");
        std::string code;
        {
            std::lock_guard lock(state->mutex);
            code = "dev-code-" + std::to_string(++state->issued);
            state->codes[code] = {value(*form, "code_challenge"), redirect_uri, dev_browser_address("google")};
        }
        return redirect(redirect_uri + "?" +
                        account::oauth_callback::form_pairs({{"code", code}, {"state", value(*form, "state")}}));
    });

    service.route("POST", std::string(kDevGoogleTokenPath), [state](const DevRequest& request) {
        const auto* type = request.header("content-type");
        if (!type || *type != "application/x-www-form-urlencoded") return DevReply::error(400, "invalid_request");
        const auto form = dev_read_form(request.body);
        if (!form) return DevReply::error(400, "invalid_request");
        if (value(*form, "client_id") != kDevGoogleClientId || value(*form, "client_secret") != kDevGoogleClientSecret)
            return DevReply::error(401, "invalid_client");
        if (value(*form, "grant_type") != "authorization_code") return DevReply::error(400, "unsupported_grant_type");
        std::lock_guard lock(state->mutex);
        // A code is good for one exchange, whatever its outcome.
        const auto found = state->codes.find(value(*form, "code"));
        if (found == state->codes.end()) return DevReply::error(400, "invalid_grant");
        const auto code = found->second;
        state->codes.erase(found);
        if (code.redirect_uri != value(*form, "redirect_uri") ||
            account::oauth_callback::code_challenge(value(*form, "code_verifier")) != code.challenge)
            return DevReply::error(400, "invalid_grant");
        return DevReply::json(200, nlohmann::json{{"access_token", "dev-access-" + std::to_string(state->issued)},
                                                  {"expires_in", 3599},
                                                  {"id_token", "dev-firebase:" + code.address},
                                                  {"scope", "openid email profile"},
                                                  {"token_type", "Bearer"}});
    });
}

}  // namespace tulv::testing
