#include "dev_service_activity.h"

#include <mutex>
#include <nlohmann/json.hpp>

namespace tulv::testing {

struct DevActivity::State {
    mutable std::mutex mutex;
    std::vector<DevActivityUpload> uploads;
    std::vector<std::string> removals;
    std::map<std::string, std::map<std::string, std::string>> kept;
};

std::vector<DevActivityUpload> DevActivity::uploads() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->uploads;
}

std::vector<std::string> DevActivity::removals() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->removals;
}

std::map<std::string, std::map<std::string, std::string>> DevActivity::kept() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->kept;
}

DevActivity add_activity_endpoints(DevService& service) {
    auto state = std::make_shared<DevActivity::State>();
    service.route("POST", "/api/devices/*/activity/*", [state](const DevRequest& request) {
        // "/api/devices/<id>/activity/<day>" or ".../activity/remove".
        constexpr std::string_view kPrefix = "/api/devices/";
        const std::string rest = request.path.substr(kPrefix.size());
        const auto slash = rest.find('/');
        if (slash == std::string::npos || rest.compare(slash, 10, "/activity/") != 0)
            return DevReply::error(404, "not_found");
        const std::string device = rest.substr(0, slash);
        const std::string day = rest.substr(slash + 10);
        std::lock_guard lock(state->mutex);
        if (day == "remove") {
            state->removals.push_back(device);
            state->kept.erase(device);
        } else {
            if (!nlohmann::json::accept(request.body)) return DevReply::error(400, "bad_json");
            state->uploads.push_back({device, day, request.body});
            state->kept[device][day] = request.body;
        }
        return DevReply::json(200, {{"ok", true}});
    });
    return DevActivity(state);
}

}  // namespace tulv::testing
