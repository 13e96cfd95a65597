// The development service's device list: `GET /api/devices` answers the
// account's LAN pass phrase and the devices of the caller's account: every
// one that sent a heartbeat with its sessions, and those listed for it here
// (the ready player's second desk), each listed at 127.0.0.1 whatever its
// heartbeat said (nothing the development set-up does sends to a
// private-range address). A new account has none until its program beats.
// `POST /api/devices/{id}` keeps the heartbeat's body; `POST
// /api/devices/{id}/remove` forgets the device (404 "device_not_found" for a
// device of another account).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

inline constexpr std::string_view kDevLanSecret = "dev-lan-pass-phrase";
// The id `scripts/run` lists the ready player's second desk under.
inline constexpr std::string_view kDevSecondDevice = "0190a5b2c3d47abcb123456789abcdef";

class DevDevices {
public:
    // The last heartbeat body of each device, by id.
    std::map<std::string, std::string> beats() const;
    std::vector<std::string> removals() const;
    // The devices whose beats came with `account`'s sessions, as a sender
    // is offered them (id, name, platform, addresses, port, fingerprint).
    nlohmann::json devices_of(std::string_view account) const;
    // A device of the account `owner` names (empty text while it has none
    // yet) that never beats: listed to that account alone, last seen
    // `seen_ago` seconds before each list.
    void list_device(std::function<std::string()> owner, std::string id, std::string name, std::int64_t seen_ago);

    struct State;
    explicit DevDevices(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

DevDevices add_device_endpoints(DevService& service);

}  // namespace tulv::testing
