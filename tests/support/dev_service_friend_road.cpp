#include "dev_service_friend_road.h"

#include <array>
#include <optional>
#include <string>

namespace tulv::testing {

namespace {

struct Scripted {
    std::string_view address;
    std::string_view handle;
    std::string_view name;
    std::string_view character;  // until the player chooses another
};

constexpr std::array<Scripted, 2> kFriends{{
    {kDevReadyPlayer, kDevReadyHandle, "小满", kDevReadyCharacter},
    {kDevFriendPlayer, kDevFriendHandle, "小林", kDevFriendCharacter},
}};

// The character `who` plays with now; none before the player signed in.
std::optional<std::string> character_of(DevService& service, const DevFriends& friends, const Scripted& who) {
    const auto account = friends.account_of(who.handle);
    if (account.empty()) return std::nullopt;
    return service.players().get(account).character.value_or(std::string(who.character));
}

}  // namespace

DevFriendRoad add_dev_friend_road(DevService& service, const DevAccounts& accounts, const DevDevices& devices,
                                  DevConversation& conversation, DevCompanion companion, bool befriended) {
    auto list = std::make_unique<DevFriends>(add_friend_endpoints(service));
    DevFriends& friends = *list;
    for (const auto& who : kFriends)
        friends.add_person([accounts, address = who.address] { return accounts.account_id(address); },
                           std::string(who.handle), std::string(who.name));
    if (befriended) friends.befriend(kDevReadyHandle, kDevFriendHandle, service.service_time());

    DevFriendRoad road{std::move(list), add_friend_file_endpoints(service, friends)};
    road.files.set_devices_of([friends, devices](const std::string& handle) {
        const auto account = friends.account_of(handle);
        return account.empty() ? nlohmann::json::array() : devices.devices_of(account);
    });
    DevService* owner = &service;
    road.files.on_event([owner, friends, companion](const std::string& handle, const nlohmann::json& data) mutable {
        for (const auto& who : kFriends)
            if (who.handle == handle)
                if (const auto character = character_of(*owner, friends, who))
                    companion.push_event(*character, "friend_file", data);
    });
    conversation.tell_friend_files([owner, friends, files = road.files](const std::string& character) mutable {
        auto told = nlohmann::json::array();
        for (const auto& who : kFriends)
            if (character_of(*owner, friends, who) == character)
                for (auto& id : files.take_untold(who.handle)) told.push_back(std::move(id));
        return told;
    });
    return road;
}

}  // namespace tulv::testing
