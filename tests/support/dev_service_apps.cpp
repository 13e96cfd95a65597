#include "dev_service_apps.h"

#include <map>
#include <mutex>

namespace tulv::testing {

struct DevApps::State {
    mutable std::mutex mutex;
    std::vector<DevAppsRequest> received;
    std::map<std::string, nlohmann::json, std::less<>> lists;  // device -> body
    std::map<std::string, std::string> owners;                 // device -> account
    std::size_t failures = 0;
    unsigned failure_status = 0;
    std::string failure_code;

    // The profile of the account's latest list, none without one.
    std::optional<nlohmann::json> profile(const std::string& account) const {
        for (const auto& [device, owner] : owners) {
            if (owner != account) continue;
            const auto found = lists.find(device);
            if (found == lists.end()) continue;
            const auto& apps = found->second["apps"];
            nlohmann::json top = nlohmann::json::array();
            for (const auto& app : apps) {
                if (top.size() == 5) break;
                top.push_back(app.value("name", ""));
            }
            return nlohmann::json{{"appCount", apps.size()}, {"topApps", std::move(top)}};
        }
        return std::nullopt;
    }
};

std::vector<DevAppsRequest> DevApps::received() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->received;
}

std::optional<nlohmann::json> DevApps::list(std::string_view device) const {
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->lists.find(device);
    if (found == m_state->lists.end()) return std::nullopt;
    return found->second;
}

void DevApps::fail_next(std::size_t times, unsigned status, std::string code) {
    std::lock_guard lock(m_state->mutex);
    m_state->failures = times;
    m_state->failure_status = status;
    m_state->failure_code = std::move(code);
}

namespace {

constexpr std::string_view kDevices = "/api/devices/";

// "<id>/apps" or "<id>/apps/remove" after the prefix; none for other paths.
std::optional<DevAppsRequest> apps_request(std::string_view path) {
    if (!path.starts_with(kDevices)) return std::nullopt;
    path.remove_prefix(kDevices.size());
    const auto slash = path.find('/');
    if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
    const std::string_view rest = path.substr(slash);
    if (rest != "/apps" && rest != "/apps/remove") return std::nullopt;
    return DevAppsRequest{std::string(path.substr(0, slash)), rest == "/apps/remove", nullptr};
}

}  // namespace

DevApps add_apps_endpoints(DevService& service) {
    auto state = std::make_shared<DevApps::State>();
    service.route("POST", std::string(kDevices) + "*/apps*", [state, &service](const DevRequest& request) {
        auto call = apps_request(request.path);
        if (!call) return DevReply::error(404, "not_found");
        if (!request.token) return DevReply::error(401, "session_invalid");
        const std::string account = service.players().player_of(request.bearer());
        if (!call->removal) call->body = nlohmann::json::parse(request.body, nullptr, false);
        std::lock_guard lock(state->mutex);
        state->received.push_back(*call);
        if (state->failures > 0) {
            --state->failures;
            return DevReply::error(state->failure_status, state->failure_code);
        }
        if (call->removal) {
            state->lists.erase(call->device);
            return DevReply::text(204, "");
        }
        if (!call->body.is_object() || !call->body.contains("apps") || !call->body["apps"].is_array())
            return DevReply::error(400, "invalid_request");
        state->lists[call->device] = call->body;
        state->owners[call->device] = account;
        return DevReply::text(204, "");
    });
    service.players().set_account_extension([state](const std::string& account, nlohmann::json& record) {
        std::lock_guard lock(state->mutex);
        if (auto profile = state->profile(account)) record["appsProfile"] = std::move(*profile);
    });
    return DevApps(std::move(state));
}

}  // namespace tulv::testing
