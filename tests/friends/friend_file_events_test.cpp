// A change of a delivery at the service reaches the receiver's windows
// through the game-progress stream, end to end: the development service
// tells the stream of the character the account plays with.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "account/device.h"
#include "core/state.h"
#include "game/wiring.h"
#include "net/http_client.h"
#include "support/dev_service_friend_files.h"
#include "support/lan_apps.h"
#include "support/signed_in_app.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

struct FriendFileEvents : SignedInConversation {
    void add_endpoints(DevService& dev) override {
        companion = std::make_unique<DevCompanion>(add_companion_endpoints(dev));
        people = std::make_unique<DevFriends>(add_friend_endpoints(dev));
        // The service knows no account for this sign-in: it is "".
        people->add_person("", "ME01", "我");
        people->add_person("bob", "AB12CD", "Bob");
        people->befriend("ME01", "AB12CD", 1700000000);
        deliveries = std::make_unique<DevFriendFiles>(add_friend_file_endpoints(dev, *people));
        tell_game_streams(*deliveries, *companion, {{"ME01", std::string(kSignedInCharacter)}});
    }
    void give(InProcessApp& program, AppGiven& given) override { give_game_stream(program, given); }
    // The game window and the progress calls are the application's own.
    app::Parts make_parts() override { return without_entrance(); }
    void SetUp() override {
        SignedInConversation::SetUp();
        if (HasFatalFailure()) return;
        install_game_progress();
        if (HasFatalFailure()) return;
    }
    std::vector<json> changed() {
        std::lock_guard lock(program->shell.record_mutex);
        std::vector<json> out;
        for (const auto& e : program->shell.emitted)
            if (e.event == "friend-file-changed") out.push_back(json::parse(e.payload));
        return out;
    }

    std::unique_ptr<DevCompanion> companion;
    std::unique_ptr<DevFriends> people;
    std::unique_ptr<DevFriendFiles> deliveries;
};

TEST_F(FriendFileEvents, ADeclineIsToldByTheCommandAndAgainByTheStream) {
    EXPECT_EQ(program->invoke("pet", "game_connect"), "ok null");
    ASSERT_TRUE(pump([&] { return companion->open_streams() == 1; }));
    const auto id = deliveries->add_ready("AB12CD", "ME01", {{"a.txt", "alpha"}}, "bob-laptop");
    EXPECT_EQ(program->invoke("pet", "decline_friend_file", {{"id", id}}), "ok null");
    ASSERT_TRUE(pump([&] { return changed().size() == 2; }));
    for (const auto& event : changed()) EXPECT_EQ(event, (json{{"id", id}, {"status", "declined"}}));
}

// What the stream says decides what becomes of this computer's inbox copy:
// accepted elsewhere while this device holds it, it lands here; expired, it
// goes; held by another device, it stays.
TEST_F(FriendFileEvents, TheStreamLandsOrDiscardsTheInboxCopy) {
    TempDir config, downloads;
    enter_lan_environment(config.path(), downloads.path());
    struct Leave {
        ~Leave() { leave_lan_environment(); }
    } leave;
    const auto inbox = root.path() / "work" / "inbox";
    write_file(inbox / "d-here" / "a.txt", "alpha");
    write_file(inbox / "d-gone" / "b.txt", "bee");
    write_file(inbox / "d-other" / "c.txt", "sea");
    const auto self = account::device::device_id(root.path()).value();
    EXPECT_EQ(program->invoke("pet", "game_connect"), "ok null");
    ASSERT_TRUE(pump([&] { return companion->open_streams() == 1; }));
    const std::string character(kSignedInCharacter);
    companion->push_event(character, "friend_file", {{"id", "d-other"}, {"status", "accepted"}, {"heldDevice", "x"}});
    companion->push_event(character, "friend_file", {{"id", "d-gone"}, {"status", "expired"}});
    companion->push_event(character, "friend_file",
                          {{"id", "d-here"}, {"status", "accepted"}, {"senderName", "Bob"}, {"heldDevice", self}});
    ASSERT_TRUE(pump([&] { return emitted(*program, "drop-received").size() == 1; }));
    EXPECT_EQ(emitted(*program, "drop-received")[0]["from"], "Bob");
    EXPECT_EQ(read_text(downloads.path() / "a.txt"), "alpha");
    ASSERT_TRUE(pump([&] { return !std::filesystem::exists(inbox / "d-gone"); }));
    EXPECT_EQ(read_text(inbox / "d-other" / "c.txt"), "sea");
    EXPECT_FALSE(std::filesystem::exists(inbox / "d-here"));
}

}  // namespace
}  // namespace tulv::testing
