// The friend road the development service offers under `scripts/run`, over
// real sockets with two addresses signed in: the two ready players are
// friends from the start, each sees only the devices of its own account,
// two devices that give one host name are told apart, and a delivery to the
// friend offers the friend's device and is the friend's to take.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>

#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_caller.h"
#include "support/dev_service_companion.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_devices.h"
#include "support/dev_service_friend_files.h"
#include "support/dev_service_friend_road.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kManDevice = "0190a5b2c3d47abcb000000000000001";
constexpr std::string_view kLinDevice = "0190a5b2c3d47abcb000000000000002";

// The ids and names of a device list, the scripted second desk left out.
json listed(const DevAnswer& answer) {
    json out = json::array();
    const auto body = body_of(answer);
    for (const auto& device : body["devices"])
        if (device["id"] != std::string(kDevSecondDevice)) out.push_back({device["id"], device["name"]});
    return out;
}

struct FriendRoad : ::testing::Test {
    void SetUp() override {
        service = DevService::start({}).value();
        accounts.emplace(add_account_endpoints(*service));
        conversation.emplace(add_conversation_endpoints(*service));
        devices.emplace(add_device_endpoints(*service));
        road.emplace(add_dev_friend_road(*service, *accounts, *devices, *conversation,
                                         add_companion_endpoints(*service)));
    }

    // A heartbeat of `device` under `token`, as the program sends it from
    // any computer: the host name only.
    void beat(std::string_view device, std::uint16_t port, const std::string& token) {
        const auto answer = caller->send(net::Method::post, "/api/devices/" + std::string(device),
                                         json{{"name", "vm"}, {"platform", "linux"}, {"port", port},
                                              {"fingerprint", std::string(device.substr(28))}, {"addresses", json::array()}},
                                         token);
        ASSERT_EQ(answer.status, 200u) << answer.body;
    }

    std::unique_ptr<DevService> service;
    std::optional<DevAccounts> accounts;
    std::optional<DevConversation> conversation;
    std::optional<DevDevices> devices;
    std::optional<DevFriendRoad> road;
    std::optional<DevCaller> caller;
};

TEST_F(FriendRoad, TwoAddressesAreFriendsAndADeliveryOffersOnlyTheFriendsDevice) {
    caller.emplace(*service);
    const auto man = caller->sign_in(std::string(kDevReadyPlayer));
    const auto lin = caller->sign_in(std::string(kDevFriendPlayer));
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(lin.empty());

    // Each is the other's friend, with the other's name.
    for (const auto& [token, me, other, name] :
         {std::tuple{man, kDevReadyHandle, kDevFriendHandle, "小林"}, {lin, kDevFriendHandle, kDevReadyHandle, "小满"}}) {
        const auto list = body_of(caller->send(net::Method::get, "/api/friends", std::nullopt, token));
        EXPECT_EQ(list["handle"], std::string(me));
        ASSERT_EQ(list["friends"].size(), 1u) << list.dump();
        EXPECT_EQ(list["friends"][0]["handle"], std::string(other));
        EXPECT_EQ(list["friends"][0]["name"], name);
    }
    // The friend's account has its own character.
    EXPECT_EQ(body_of(caller->send(net::Method::get, "/api/account", std::nullopt, lin))["currentCharacterId"],
              std::string(kDevFriendCharacter));

    ASSERT_NO_FATAL_FAILURE(beat(kManDevice, 1111, man));
    ASSERT_NO_FATAL_FAILURE(beat(kLinDevice, 2222, lin));
    EXPECT_EQ(listed(caller->send(net::Method::get, "/api/devices", std::nullopt, man)),
              json::array({json::array({kManDevice, "vm"})}));
    EXPECT_EQ(listed(caller->send(net::Method::get, "/api/devices", std::nullopt, lin)),
              json::array({json::array({kLinDevice, "vm (2)"})}));

    const auto created = caller->send(net::Method::post, "/api/friends/" + std::string(kDevFriendHandle) + "/files",
                                      json{{"files", json::array({{{"name", "a.txt"}, {"size", 3}}})}, {"said", ""}}, man);
    ASSERT_EQ(created.status, 200u) << created.body;
    const auto delivery = body_of(created);
    const std::string id = delivery["id"];
    EXPECT_EQ(delivery["token"], dev_delivery_token(kDevLanSecret, id));
    ASSERT_EQ(delivery["devices"].size(), 1u) << delivery.dump();
    EXPECT_EQ(delivery["devices"][0]["id"], std::string(kLinDevice));
    EXPECT_EQ(delivery["devices"][0]["port"], 2222);
    EXPECT_EQ(delivery["devices"][0]["addresses"], json::array({"127.0.0.1"}));
    EXPECT_EQ(delivery["friend"]["handle"], std::string(kDevFriendHandle));
    EXPECT_EQ(delivery["friend"]["name"], "小林");

    // Held by the friend's device, listed to the friend, and the friend's alone to take.
    const std::string changes = "/api/friend-files/" + id + "/";
    EXPECT_EQ(caller->send(net::Method::post, changes + "held", json{{"device", kLinDevice}}, lin).status, 200u);
    const auto incoming = body_of(caller->send(net::Method::get, "/api/friend-files", std::nullopt, lin))["incoming"];
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0]["status"], "ready");
    EXPECT_EQ(incoming[0]["name"], "小满");
    EXPECT_EQ(caller->send(net::Method::post, changes + "accept", json::object(), man).status, 404u);
    EXPECT_EQ(caller->send(net::Method::post, changes + "accept", json::object(), lin).status, 200u);
    EXPECT_EQ(road->files.delivery(id).value()["status"], "accepted");
}

TEST_F(FriendRoad, ADeliveryToTheFriendBeforeTheFriendSignedInOffersNoDevice) {
    caller.emplace(*service);
    const auto man = caller->sign_in(std::string(kDevReadyPlayer));
    const auto created = caller->send(net::Method::post, "/api/friends/" + std::string(kDevFriendHandle) + "/files",
                                      json{{"files", json::array({{{"name", "a.txt"}, {"size", 3}}})}, {"said", ""}}, man);
    ASSERT_EQ(created.status, 200u) << created.body;
    EXPECT_EQ(body_of(created)["devices"], json::array());
    // Someone else has a friend list too, but is no friend of the ready player's.
    const auto stranger = caller->sign_in("stranger@example.com");
    EXPECT_EQ(caller->send(net::Method::post, "/api/friends/" + std::string(kDevReadyHandle) + "/files",
                           json{{"files", json::array()}, {"said", ""}}, stranger)
                  .status,
              403u);
}

}  // namespace
}  // namespace tulv::testing
