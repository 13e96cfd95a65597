// The development service's device list: `GET /api/devices` answers the
// account's LAN pass phrase and every device that sent a heartbeat, plus a
// second device of the account scripted here, each listed at 127.0.0.1
// whatever its heartbeat said (nothing the development set-up does sends to
// a private-range address). `POST /api/devices/{id}` keeps the heartbeat's
// body; `POST /api/devices/{id}/remove` forgets the device.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

inline constexpr std::string_view kDevLanSecret = "dev-lan-pass-phrase";
inline constexpr std::string_view kDevSecondDevice = "0190a5b2c3d47abcb123456789abcdef";

class DevDevices {
public:
    // The last heartbeat body of each device, by id.
    std::map<std::string, std::string> beats() const;
    std::vector<std::string> removals() const;
    // The devices whose beats came with `account`'s sessions, as a sender
    // is offered them (id, name, platform, addresses, port, fingerprint).
    nlohmann::json devices_of(std::string_view account) const;

    struct State;
    explicit DevDevices(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevDevices add_device_endpoints(DevService& service);

}  // namespace tulv::testing
