// The development service's friend list between any two of its accounts,
// over real sockets: every address that signs in has a handle, finds
// another by it, asks, is answered, removes and blocks; what they did
// outlives a restart on the same folder, as device removals do; and an
// offer of a friend file names its sender, the sender's character and when
// it expires.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_caller.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_companion.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_devices.h"
#include "support/dev_service_friend_files.h"
#include "support/dev_service_friend_road.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;
using net::Method;

// The service as `scripts/run` puts the friend road together, on `folder`
// (memory only when empty).
struct FriendWorld {
    explicit FriendWorld(const std::filesystem::path& folder = {}) {
        DevService::Options options;
        options.data_dir = folder;
        service = DevService::start(options).value();
        accounts.emplace(add_account_endpoints(*service));
        conversation.emplace(add_conversation_endpoints(*service));
        devices.emplace(add_device_endpoints(*service));
        add_character_endpoints(*service);
        road.emplace(add_dev_friend_road(*service, *accounts, *devices, *conversation, add_companion_endpoints(*service)));
        caller.emplace(*service);
    }

    json list(const std::string& token) { return body_of(caller->send(Method::get, "/api/friends", std::nullopt, token)); }
    unsigned post(const std::string& path, const std::string& token, std::optional<json> body = json::object()) {
        return caller->send(Method::post, path, std::move(body), token).status;
    }
    unsigned ask(const std::string& handle, const std::string& token) {
        return post("/api/friends/requests", token, json{{"handle", handle}});
    }
    // Two new addresses signed in, with the handles they were given.
    struct Two {
        std::string ann, ben, ann_handle, ben_handle;
    };
    Two two() {
        Two t{caller->sign_in("ann@example.com"), caller->sign_in("ben@example.com"), {}, {}};
        t.ann_handle = list(t.ann)["handle"];
        t.ben_handle = list(t.ben)["handle"];
        return t;
    }
    // The handles of one member of a friend list.
    static json handles(const json& list, const char* member) {
        json out = json::array();
        for (const auto& person : list[member]) out.push_back(person["handle"]);
        return out;
    }

    std::unique_ptr<DevService> service;
    std::optional<DevAccounts> accounts;
    std::optional<DevConversation> conversation;
    std::optional<DevDevices> devices;
    std::optional<DevFriendRoad> road;
    std::optional<DevCaller> caller;
};

TEST(DevServiceFriends, TwoNewAddressesFindEachOtherBecomeFriendsAndPart) {
    FriendWorld world;
    const auto [ann, ben, ann_handle, ben_handle] = world.two();
    for (const auto& handle : {ann_handle, ben_handle}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(handle.size(), 8u);
        EXPECT_TRUE(std::ranges::all_of(handle, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }));
    }
    EXPECT_NE(ann_handle, ben_handle);

    const auto found = body_of(world.caller->send(Method::get, "/api/friends/lookup?handle=" + ben_handle, std::nullopt, ann));
    EXPECT_EQ(found, (json{{"handle", ben_handle}, {"name", "ben"}, {"friend", false}}));
    ASSERT_EQ(world.ask(ben_handle, ann), 200u);
    // Asking twice leaves one request.
    ASSERT_EQ(world.ask(ben_handle, ann), 200u);
    EXPECT_EQ(FriendWorld::handles(world.list(ann), "outgoing"), json::array({ben_handle}));
    const auto waiting = world.list(ben);
    ASSERT_EQ(waiting["incoming"].size(), 1u) << waiting.dump();
    EXPECT_EQ(waiting["incoming"][0]["handle"], ann_handle);
    EXPECT_EQ(waiting["incoming"][0]["name"], "ann");
    EXPECT_EQ(waiting["waiting"], 1);
    // Only the one asked answers.
    const std::string request = waiting["incoming"][0]["id"];
    EXPECT_EQ(world.post("/api/friends/requests/" + request + "/accept", ann), 404u);
    ASSERT_EQ(world.post("/api/friends/requests/" + request + "/accept", ben), 200u);
    for (const auto& [token, other] : {std::pair{ann, ben_handle}, {ben, ann_handle}}) {
        const auto now = world.list(token);
        EXPECT_EQ(FriendWorld::handles(now, "friends"), json::array({other})) << now.dump();
        EXPECT_EQ(now["incoming"], json::array());
        EXPECT_EQ(now["outgoing"], json::array());
    }

    ASSERT_EQ(world.post("/api/friends/" + ann_handle + "/remove", ben), 200u);
    EXPECT_EQ(world.list(ann)["friends"], json::array());
    EXPECT_EQ(world.list(ben)["friends"], json::array());
}

TEST(DevServiceFriends, RequestsBetweenAnyTwoAccountsAnswerAsTheListStands) {
    FriendWorld world;
    const auto [ann, ben, ann_handle, ben_handle] = world.two();

    // Crossed requests make friends; a declined one leaves none.
    ASSERT_EQ(world.ask(ben_handle, ann), 200u);
    ASSERT_EQ(world.ask(ann_handle, ben), 200u);
    EXPECT_EQ(FriendWorld::handles(world.list(ann), "friends"), json::array({ben_handle}));
    EXPECT_EQ(world.list(ben)["incoming"], json::array());
    ASSERT_EQ(world.post("/api/friends/" + ben_handle + "/remove", ann), 200u);
    ASSERT_EQ(world.ask(ben_handle, ann), 200u);
    const std::string request = world.list(ben)["incoming"][0]["id"];
    ASSERT_EQ(world.post("/api/friends/requests/" + request + "/decline", ben), 200u);
    EXPECT_EQ(world.list(ann)["outgoing"], json::array());
    EXPECT_EQ(world.list(ann)["friends"], json::array());

    // A block drops what waits between them; the blocked one finds no one.
    ASSERT_EQ(world.ask(ben_handle, ann), 200u);
    ASSERT_EQ(world.post("/api/friends/" + ann_handle + "/block", ben), 200u);
    EXPECT_EQ(FriendWorld::handles(world.list(ben), "blocked"), json::array({ann_handle}));
    EXPECT_EQ(world.list(ben)["incoming"], json::array());

    struct Case {
        const char* name;
        std::string token;
        std::string handle;
        unsigned want;
    };
    const Case cases[] = {
        {"blocked by them", ann, ben_handle, 404},
        {"blocked by me", ben, ann_handle, 409},
        {"myself", ann, ann_handle, 409},
        {"nobody has it", ann, "ZZZZZZZZ", 404},
        {"signed out", "dev-session-unknown", ben_handle, 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(world.ask(c.handle, c.token), c.want);
    }
    EXPECT_EQ(world.caller->send(Method::get, "/api/friends/lookup?handle=" + ben_handle, std::nullopt, ann).status, 404u);
    EXPECT_EQ(world.caller->send(Method::get, "/api/friends", std::nullopt, "dev-session-unknown").status, 401u);

    ASSERT_EQ(world.post("/api/friends/" + ann_handle + "/unblock", ben), 200u);
    EXPECT_EQ(world.ask(ben_handle, ann), 200u);
}

TEST(DevServiceFriends, FriendshipsBlocksAndDeviceRemovalsOutliveARestart) {
    TempDir dir;
    std::string ann, ben, cat, ann_handle, ben_handle, cat_handle;
    const std::string device = "0190a5b2c3d47abcb000000000000009";
    {
        FriendWorld first(dir.path());
        ann = first.caller->sign_in("ann@example.com");
        ben = first.caller->sign_in("ben@example.com");
        cat = first.caller->sign_in("cat@example.com");
        ann_handle = first.list(ann)["handle"];
        ben_handle = first.list(ben)["handle"];
        cat_handle = first.list(cat)["handle"];
        ASSERT_EQ(first.ask(ben_handle, ann), 200u);
        ASSERT_EQ(first.ask(ann_handle, ben), 200u);
        ASSERT_EQ(first.ask(ann_handle, cat), 200u);
        ASSERT_EQ(first.post("/api/friends/" + cat_handle + "/block", ben), 200u);
        // The two ready players part, which the next start must not undo.
        const auto man = first.caller->sign_in(std::string(kDevReadyPlayer));
        ASSERT_EQ(first.post("/api/friends/" + std::string(kDevFriendHandle) + "/remove", man), 200u);
        ASSERT_EQ(first.post("/api/devices/" + device, ann,
                             json{{"name", "vm"}, {"platform", "linux"}, {"port", 1}, {"fingerprint", "f"}}),
                  200u);
        for (const auto& removed : {device, std::string(kDevSecondDevice)})
            ASSERT_EQ(first.post("/api/devices/" + removed + "/remove", ann), 200u);
    }
    FriendWorld second(dir.path());
    const auto after = second.list(ann);
    EXPECT_EQ(after["handle"], ann_handle);
    EXPECT_EQ(FriendWorld::handles(after, "friends"), json::array({ben_handle}));
    EXPECT_EQ(FriendWorld::handles(after, "incoming"), json::array({cat_handle}));
    EXPECT_EQ(FriendWorld::handles(second.list(ben), "blocked"), json::array({cat_handle}));
    const auto man = second.caller->sign_in(std::string(kDevReadyPlayer));
    EXPECT_EQ(second.list(man)["friends"], json::array());
    // A removed device stays off the list, even when it beats again.
    ASSERT_EQ(second.post("/api/devices/" + device, ann,
                          json{{"name", "vm"}, {"platform", "linux"}, {"port", 1}, {"fingerprint", "f"}}),
              200u);
    EXPECT_EQ(body_of(second.caller->send(Method::get, "/api/devices", std::nullopt, ann))["devices"], json::array());
}

TEST(DevServiceFriends, AnOfferNamesItsSenderTheSendersCharacterAndItsExpiry) {
    FriendWorld world;
    const auto [ann, ben, ann_handle, ben_handle] = world.two();
    ASSERT_EQ(world.ask(ben_handle, ann), 200u);
    ASSERT_EQ(world.ask(ann_handle, ben), 200u);
    ASSERT_EQ(world.post("/api/account/character", ann, json{{"characterId", kDevRain}}), 200u);
    ASSERT_EQ(world.post("/api/account/character", ben, json{{"characterId", kDevStar}}), 200u);

    const auto before = world.service->service_time();
    const auto created = world.caller->send(Method::post, "/api/friends/" + ben_handle + "/files",
                                            json{{"files", json::array({{{"name", "a.txt"}, {"size", 3}}})}, {"said", ""}}, ann);
    ASSERT_EQ(created.status, 200u) << created.body;
    const auto made = body_of(created);
    EXPECT_EQ(made["friend"]["handle"], ben_handle);
    EXPECT_EQ(made["friend"]["character"]["name"], "星野");
    const std::string id = made["id"];
    ASSERT_EQ(world.post("/api/friend-files/" + id + "/held", ben, json{{"device", "d"}}), 200u);

    const auto incoming = body_of(world.caller->send(Method::get, "/api/friend-files", std::nullopt, ben))["incoming"];
    ASSERT_EQ(incoming.size(), 1u) << incoming.dump();
    EXPECT_EQ(incoming[0]["handle"], ann_handle);
    EXPECT_EQ(incoming[0]["name"], "ann");
    EXPECT_EQ(incoming[0]["character"]["name"], "小雨");
    EXPECT_NE(incoming[0]["character"]["portrait"].get<std::string>().find("/media/"), std::string::npos);
    EXPECT_GE(incoming[0]["expires"], before + kDevFriendFileLife);
    EXPECT_LE(incoming[0]["expires"], world.service->service_time() + kDevFriendFileLife);
    // Someone who is no friend sends nothing.
    const auto cat = world.caller->sign_in("cat@example.com");
    EXPECT_EQ(world.post("/api/friends/" + ann_handle + "/files", cat, json{{"files", json::array()}, {"said", ""}}), 403u);
}

}  // namespace
}  // namespace tulv::testing
