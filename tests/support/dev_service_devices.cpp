#include "dev_service_devices.h"

#include <mutex>
#include <nlohmann/json.hpp>

namespace tulv::testing {

struct DevDevices::State {
    mutable std::mutex mutex;
    std::map<std::string, std::string> beats;
    std::map<std::string, std::int64_t> seen;
    std::vector<std::string> removals;
};

std::map<std::string, std::string> DevDevices::beats() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->beats;
}

std::vector<std::string> DevDevices::removals() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->removals;
}

namespace {

constexpr std::string_view kDeviceRoutes = "/api/devices/";

nlohmann::json listed(const std::string& id, const nlohmann::json& beat, std::int64_t seen) {
    return {{"id", id},
            {"name", beat.value("name", "")},
            {"platform", beat.value("platform", "")},
            {"addresses", {"127.0.0.1"}},
            {"port", beat.value("port", 0)},
            {"fingerprint", beat.value("fingerprint", "")},
            {"kind", "computer"},
            {"seen", seen}};
}

}  // namespace

DevDevices add_device_endpoints(DevService& service) {
    auto state = std::make_shared<DevDevices::State>();
    DevService* owner = &service;
    service.route("GET", "/api/devices", [state, owner](const DevRequest&) {
        std::lock_guard lock(state->mutex);
        nlohmann::json devices = nlohmann::json::array();
        devices.push_back({{"id", kDevSecondDevice},
                           {"name", "Second desk"},
                           {"platform", "linux"},
                           {"addresses", {"127.0.0.1"}},
                           {"port", 0},
                           {"fingerprint", ""},
                           {"kind", "computer"},
                           {"seen", owner->service_time() - 3600}});
        for (const auto& [id, body] : state->beats)
            devices.push_back(listed(id, nlohmann::json::parse(body, nullptr, false), state->seen[id]));
        return DevReply::json(200, {{"secret", kDevLanSecret}, {"devices", devices}});
    });
    // "/api/devices/<id>": a final "*" takes any rest, so other device
    // routes (activity, apps) with more literal characters still win, and
    // anything deeper than one segment is not a heartbeat.
    service.route("POST", "/api/devices/*", [state, owner](const DevRequest& request) {
        const std::string id = request.path.substr(kDeviceRoutes.size());
        if (id.empty() || id.find('/') != std::string::npos) return DevReply::error(404, "not_found");
        if (!nlohmann::json::accept(request.body)) return DevReply::error(400, "bad_json");
        std::lock_guard lock(state->mutex);
        state->beats[id] = request.body;
        state->seen[id] = owner->service_time();
        return DevReply::json(200, {{"ok", true}});
    });
    service.route("POST", "/api/devices/*/remove", [state](const DevRequest& request) {
        const std::string rest = request.path.substr(kDeviceRoutes.size());
        const std::string id = rest.substr(0, rest.find('/'));
        std::lock_guard lock(state->mutex);
        state->removals.push_back(id);
        state->beats.erase(id);
        return DevReply::json(200, {{"ok", true}});
    });
    return DevDevices(state);
}

}  // namespace tulv::testing
