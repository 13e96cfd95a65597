// The development service's friend deliveries, on top of its friend list:
// `POST /api/friends/{handle}/files` creates a delivery to a friend
// ({files: [{name, size}], said}) and answers {id, token, devices, friend}:
// the token is the receiving account's delivery token (HMAC-SHA-256 with its
// LAN pass phrase over the id, lower-case hex), the devices those the test
// listed for the friend. `POST /api/friend-files/{id}/uploads` hands out one
// loopback storage address per file, which `PUT /storage/{id}/{i}` fills and
// `GET /storage/{id}/{i}` serves (unsigned, as outside storage is); objects
// are files in the service's folder, taken in and sent in pieces.
// `POST …/stored`, `…/held` {device}, `…/cancel`, `…/accept` (answered with
// the downloads of a delivery in storage) and `…/decline` change its status;
// `GET /api/friend-files` lists the caller's incoming and outgoing
// deliveries (those still being sent included) with the `limits`; an
// incoming one names its sender (`handle`, `name`), the sender's character
// ({name, portrait} as `set_character_of` tells it, null without) and when
// it `expires`: seven days after it was made. Every
// status change is told to both accounts as a friend_file event through
// `on_event`. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev_service.h"
#include "dev_service_companion.h"
#include "dev_service_friends.h"

namespace tulv::testing {

class DevFriendFiles {
public:
    // The devices the service offers a sender of `handle` (Peer records).
    void set_devices(std::string handle, nlohmann::json devices);
    // Where the devices of a handle no `set_devices` listed come from (the
    // devices its account's beats listed); none by default.
    void set_devices_of(std::function<nlohmann::json(const std::string& handle)> devices_of);
    // The LAN pass phrase of an account, the key of its delivery tokens.
    void set_lan_secret(std::string handle, std::string secret);
    // Where friend_file events go: the account's handle and the event data.
    void on_event(std::function<void(const std::string& handle, const nlohmann::json& data)> tell);
    // The character a handle plays with as an offer shows it ({name,
    // portrait}), or null; called under this object's lock.
    void set_character_of(std::function<nlohmann::json(const std::string& handle)> character_of);
    // The `limits` member of the list.
    void set_limits(nlohmann::json limits);

    // The delivery as the service keeps it (id, from, to, files, said,
    // status, via, heldDevice), or none.
    std::optional<nlohmann::json> delivery(std::string_view id) const;
    // A delivery from one handle to another that is ready to be answered:
    // in storage with these files (name, bytes), or held by the device
    // `held` of the receiver. Its id.
    std::string add_ready(std::string from, std::string to, std::vector<std::pair<std::string, std::string>> files,
                          std::optional<std::string> held = std::nullopt);
    // Puts bytes into storage as file `index` of `id`, served at
    // `<service>/storage/<id>/<index>`.
    void store(std::string id, std::size_t index, std::string bytes);
    // The ids of the deliveries to `handle` that are ready and were not told
    // yet (a said receipt names them once), marked told.
    nlohmann::json take_untold(std::string_view handle);
    // The bytes stored for file `index` of a delivery, or none.
    std::optional<std::string> stored(std::string_view id, std::size_t index) const;

    struct State;
    explicit DevFriendFiles(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

// How long a delivery waits for its receiver, in seconds.
inline constexpr std::int64_t kDevFriendFileLife = 7 * 24 * 3600;

// HMAC-SHA-256 of `id` under `secret`, 64 lower-case hex digits.
std::string dev_delivery_token(std::string_view secret, std::string_view id);

DevFriendFiles add_friend_file_endpoints(DevService& service, DevFriends& friends);

// Every status change reaches the game-progress stream of each side as a
// friend_file event: the stream of the character each handle plays with.
void tell_game_streams(DevFriendFiles& files, DevCompanion companion,
                       std::map<std::string, std::string> character_of_handle);

}  // namespace tulv::testing
