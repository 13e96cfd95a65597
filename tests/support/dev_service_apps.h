// The development service's installed-apps endpoints:
//   POST /api/devices/<id>/apps          keeps the uploaded body as the
//                                        device's list (the last one wins);
//   POST /api/devices/<id>/apps/remove   drops the device's list;
// and `appsProfile` in the record of `GET /api/account`: what the service
// made of the player's latest list (its count and first five names), absent
// before any upload. Every body received is kept, in order, for the tests;
// the next answers can be scripted as errors ("device_not_found", say).
// Requests need a bearer token (401 "session_invalid" without one); the
// profile reaches the account whose session uploaded the list.
#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

struct DevAppsRequest {
    std::string device;
    bool removal = false;
    nlohmann::json body;  // null for a removal or a body that is not JSON
};

class DevApps {
public:
    // Every upload and removal received, in order (scripted failures too).
    std::vector<DevAppsRequest> received() const;
    // The device's list on the service, none when there is none.
    std::optional<nlohmann::json> list(std::string_view device) const;
    // The next `times` uploads and removals are answered with this error.
    void fail_next(std::size_t times, unsigned status, std::string code);

    struct State;
    explicit DevApps(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevApps add_apps_endpoints(DevService& service);

}  // namespace tulv::testing
