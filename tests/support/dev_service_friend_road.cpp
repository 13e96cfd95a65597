#include "dev_service_friend_road.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "dev_service_characters.h"

namespace tulv::testing {

namespace {

struct Scripted {
    std::string_view address;
    std::string_view handle;
    std::string_view name;
};

constexpr std::array<Scripted, 2> kFriends{{
    {kDevReadyPlayer, kDevReadyHandle, "小满"},
    {kDevFriendPlayer, kDevFriendHandle, "小林"},
}};

// The name an account goes by among friends: the one its player gave,
// else the one its address gives.
std::vector<DevPerson> people_of(const DevAccounts& accounts) {
    std::vector<DevPerson> people;
    for (const auto& record : accounts.records()) {
        const auto nickname = record.value("nickname", nlohmann::json());
        people.push_back({record["id"], nickname.is_string() && !nickname.get<std::string>().empty()
                                            ? nickname.get<std::string>()
                                            : record.value("displayName", "")});
    }
    return people;
}

// The character the account of `handle` plays with now; none before its
// player signed in or chose one.
std::optional<std::string> character_of(const DevAccounts& accounts, const DevFriends& friends, std::string_view handle) {
    const auto account = friends.account_of(handle);
    if (account.empty()) return std::nullopt;
    for (const auto& record : accounts.records())
        if (record["id"] == account && record["currentCharacterId"].is_string())
            return record["currentCharacterId"].get<std::string>();
    return std::nullopt;
}

}  // namespace

DevFriendRoad add_dev_friend_road(DevService& service, const DevAccounts& accounts, const DevDevices& devices,
                                  DevConversation& conversation, DevCompanion companion, bool befriended) {
    auto list = std::make_unique<DevFriends>(add_friend_endpoints(service));
    DevFriends& friends = *list;
    for (const auto& who : kFriends)
        friends.add_person([accounts, address = who.address] { return accounts.account_id(address); },
                           std::string(who.handle), std::string(who.name));
    friends.set_directory([accounts] { return people_of(accounts); });
    // Once: what the players did with their friendship since is kept.
    if (befriended && !friends.restored()) friends.befriend(kDevReadyHandle, kDevFriendHandle, service.service_time());

    DevFriendRoad road{std::move(list), add_friend_file_endpoints(service, friends)};
    road.files.set_devices_of([friends, devices](const std::string& handle) {
        const auto account = friends.account_of(handle);
        return account.empty() ? nlohmann::json::array() : devices.devices_of(account);
    });
    DevService* owner = &service;
    road.files.set_character_of([owner, accounts, friends](const std::string& handle) -> nlohmann::json {
        const auto character = character_of(accounts, friends, handle);
        if (!character) return nullptr;
        return dev_character_card(*owner, *character, owner->players().get(friends.account_of(handle)));
    });
    // Both are the accounts' own: two friends who play with one character
    // each hear of their side alone.
    road.files.on_event([friends, companion](const std::string& handle, const nlohmann::json& data) mutable {
        if (const auto account = friends.account_of(handle); !account.empty())
            companion.push_event_to_account(account, "friend_file", data);
    });
    conversation.tell_friend_files([friends, files = road.files](const std::string& account, const std::string&) mutable {
        auto told = nlohmann::json::array();
        if (account.empty()) return told;
        for (const auto& [handle, known] : friends.people())
            if (known == account)
                for (auto& id : files.take_untold(handle)) told.push_back(std::move(id));
        return told;
    });
    return road;
}

}  // namespace tulv::testing
