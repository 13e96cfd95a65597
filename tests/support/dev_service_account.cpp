#include "dev_service_account.h"

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "util/ids.h"

namespace tulv::testing {

using nlohmann::json;

struct DevAccounts::State {
    struct Session {
        std::string email;
        bool revoked = false;
    };
    mutable std::mutex mutex;
    std::map<std::string, std::string> account_ids;  // address -> id
    std::map<std::string, Session> sessions;         // token -> session
    std::vector<std::string> order;
    std::map<std::string, int> sends;
    std::map<std::string, int> wrong_codes;
    std::map<std::string, bool> pending;

    json account(const std::string& email) const {
        return json{{"id", account_ids.at(email)},
                    {"displayName", email.substr(0, email.find('@'))},
                    {"nickname", nullptr},
                    {"familyName", nullptr},
                    {"birthDate", nullptr},
                    {"gender", nullptr},
                    {"partnerGender", nullptr},
                    {"currentCharacterId", nullptr},
                    {"questionnaire", json::object()},
                    {"contentLevel", 0},
                    {"contentLevelMax", 2}};
    }

    // Caller holds the mutex.
    DevReply grant(const std::string& email) {
        const bool created = !account_ids.contains(email);
        if (created) account_ids[email] = new_uuid_v7_hex();
        std::string token = "dev-session-" + new_uuid_v7_hex();
        sessions[token] = Session{email, false};
        order.push_back(token);
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return DevReply::json(200, json{{"token", token},
                                        {"expiresAt", static_cast<std::uint64_t>(now) + 30 * 24 * 3600},
                                        {"account", account(email)},
                                        {"created", created}});
    }
};

namespace {

DevReply too_many() {
    auto reply = DevReply::error(429, "too_many_attempts");
    reply.headers.emplace_back("Retry-After", "60");
    return reply;
}

std::optional<json> body_object(const DevRequest& request) {
    try {
        auto value = json::parse(request.body);
        if (value.is_object()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string text_member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool plausible_email(const std::string& email) {
    const auto at = email.find('@');
    return at != std::string::npos && at > 0 && at + 1 < email.size() && email.find(' ') == std::string::npos;
}

}  // namespace

void DevAccounts::revoke_all() {
    std::lock_guard lock(m_state->mutex);
    for (auto& [token, session] : m_state->sessions) session.revoked = true;
}

std::vector<std::string> DevAccounts::sessions() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->order;
}

std::string DevAccounts::account_id(std::string_view email) const {
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->account_ids.find(std::string(email));
    return found == m_state->account_ids.end() ? std::string() : found->second;
}

DevAccounts add_account_endpoints(DevService& service) {
    auto state = std::make_shared<DevAccounts::State>();

    service.route("POST", "/api/session/email-code", [state](const DevRequest& request) {
        const auto body = body_object(request);
        if (!body) return DevReply::error(400, "invalid_request");
        const std::string email = text_member(*body, "email");
        if (!plausible_email(email)) return DevReply::error(400, "invalid_email");
        if (email.ends_with("@mailinator.com")) return DevReply::error(400, "email_disposable");
        if (text_member(*body, "turnstileToken").empty()) return DevReply::error(400, "human_check_failed");
        std::lock_guard lock(state->mutex);
        if (++state->sends[email] > 5) return too_many();
        state->pending[email] = true;
        return DevReply::text(204, "");
    });

    service.route("POST", "/api/session/email-code/verify", [state](const DevRequest& request) {
        const auto body = body_object(request);
        if (!body) return DevReply::error(400, "invalid_request");
        const std::string email = text_member(*body, "email");
        if (!plausible_email(email)) return DevReply::error(400, "invalid_email");
        std::lock_guard lock(state->mutex);
        if (state->wrong_codes[email] >= 5) return too_many();
        if (!state->pending[email] || text_member(*body, "code") != kDevEmailCode) {
            ++state->wrong_codes[email];
            return DevReply::error(400, "invalid_code");
        }
        state->pending[email] = false;
        state->wrong_codes[email] = 0;
        state->sends[email] = 0;
        return state->grant(email);
    });

    service.route("POST", "/api/session", [state](const DevRequest& request) {
        const std::string token = request.token.value_or("");
        constexpr std::string_view kPrefix = "dev-firebase:";
        if (token == "dev-firebase-limited") return DevReply::error(403, "signup_limited");
        if (!std::string_view(token).starts_with(kPrefix)) return DevReply::error(401, "invalid_token");
        const std::string email = token.substr(kPrefix.size());
        if (!plausible_email(email)) return DevReply::error(401, "invalid_token");
        std::lock_guard lock(state->mutex);
        return state->grant(email);
    });

    service.route("GET", "/api/account", [state](const DevRequest& request) {
        if (!request.token) return DevReply::error(401, "unauthorized");
        std::lock_guard lock(state->mutex);
        const auto found = state->sessions.find(*request.token);
        if (found == state->sessions.end()) return DevReply::error(401, "session_invalid");
        if (found->second.revoked) return DevReply::error(403, "account_revoked");
        return DevReply::json(200, state->account(found->second.email));
    });

    return DevAccounts(std::move(state));
}

}  // namespace tulv::testing
