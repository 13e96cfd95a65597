// The LAN drop in the real application on 127.0.0.1: signed in to the
// development service, the server starts, the heartbeat publishes its port
// and fingerprint, and the independent Python peer, pinning the fingerprint
// the service lists, drops three files (one empty, one whose name exists in
// Downloads) that land under free names and are announced to the windows,
// and the character on the desktop reacts to them. A start removes the
// part files that a killed run left in Downloads and the staging folders
// it left in the inbox, and lands what a landing of a friend delivery left
// there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "account/device.h"
#include "app/contexts.h"
#include "characters/actions.h"
#include "drops/context.h"
#include "friends/context.h"
#include "drops/drops.h"
#include "drops/lan_app.h"
#include "friends/friend_app.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_devices.h"
#include "support/drop_fixture.h"
#include "support/lan_apps.h"
#include "support/signed_in_app.h"

namespace tulv::drops {
namespace {

using namespace tulv::testing;

struct LanReal : SignedInProcess {
    void SetUp() override {
        enter_lan_environment(config.path(), downloads.path());
        service = DevService::start({}).value();
        add_account_endpoints(*service);
        characters = std::make_unique<DevCharacters>(add_character_endpoints(*service));
        devices = std::make_unique<DevDevices>(add_device_endpoints(*service));
        // The peer drops as the player's other computer: the service lists
        // it to the program's account (the one of a token it does not know).
        devices->list_device([] { return std::string(); }, std::string(kDevSecondDevice), "Second desk", 3600);
        route_to_dev_service(root.path(), *service);
        program = std::make_unique<InProcessApp>(root.path(), std::make_unique<LoopShell>(), give_media_client);
        app = program->app.get();
        const auto signed_in = sign_in_with_real_clients(*program, root.path(), *service);
        ASSERT_TRUE(signed_in) << signed_in.error();
    }
    void TearDown() override {
        SignedInProcess::TearDown();
        leave_lan_environment();
    }

    std::vector<nlohmann::json> emitted(std::string_view event) { return testing::emitted(*program, event); }

    TempDir config;
    TempDir downloads;
    TempDir outside;
    std::unique_ptr<DevCharacters> characters;
    std::unique_ptr<DevDevices> devices;
};

TEST_F(LanReal, APeerDropsThreeFilesThatLandUnderFreeNames) {
    std::ofstream(downloads.path() / "notes.txt") << "mine";
    ASSERT_NO_FATAL_FAILURE(show_rain_reacting_to_files(*program));
    // What the program's sign-in sets: the server waits for it.
    app->core().session.set_signed_in(true);
    spawn_device_beat(*app->contexts().drops);
    spawn_lan_drop_server(*app->contexts().drops, friends::inbox_sync_on_lan_start(*app->contexts().friends));
    const auto self = account::device::device_id(root.path()).value();
    // The service's own record of the beat is the signal that both are up.
    ASSERT_TRUE(program->pump([&] { return devices->beats().contains(self); }, std::chrono::seconds(60)));
    const auto serving = app->drops().serving();
    ASSERT_TRUE(serving);
    const auto beat = nlohmann::json::parse(devices->beats().at(self));
    EXPECT_EQ(beat["port"], serving->port);
    EXPECT_EQ(beat["fingerprint"], serving->fingerprint);
    EXPECT_EQ(beat["platform"], "linux");

    std::ofstream(outside.path() / "photo.png") << "png bytes";
    std::ofstream(outside.path() / "empty.bin");
    std::ofstream(outside.path() / "notes.txt") << "theirs";
    const auto script = lan_peer_script().string();
    const std::string command = "python3 '" + script + "' " + std::to_string(serving->port) + " " +
                                beat["fingerprint"].get<std::string>() + " drop " + std::string(kDevLanSecret) + " " +
                                std::string(kDevSecondDevice) + " '" + (outside.path() / "photo.png").string() +
                                "' '" + (outside.path() / "empty.bin").string() + "' '" +
                                (outside.path() / "notes.txt").string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ASSERT_EQ(::pclose(pipe), 0) << out;

    ASSERT_TRUE(program->pump([&] { return emitted("drop-received").size() == 3; }));
    const auto received = emitted("drop-received");
    EXPECT_EQ(received[0]["name"], "photo.png");
    EXPECT_EQ(received[0]["image"], true);
    EXPECT_EQ(received[0]["from"], "Second desk");
    EXPECT_EQ(received[1]["name"], "empty.bin");
    EXPECT_EQ(received[1]["size"], 0);
    EXPECT_EQ(received[2]["name"], "notes (1).txt");
    EXPECT_EQ(read_text(downloads.path() / "notes.txt"), "mine");
    EXPECT_EQ(read_text(downloads.path() / "notes (1).txt"), "theirs");
    EXPECT_EQ(read_text(downloads.path() / "photo.png"), "png bytes");
    EXPECT_EQ(std::filesystem::file_size(downloads.path() / "empty.bin"), 0u);
    EXPECT_EQ(emitted("drop-incoming").back()["state"], "done");

    // One reaction for the batch, naming the files where they landed.
    ASSERT_TRUE(program->pump([&] { return !emitted(characters::actions::kReactionPlayedEvent).empty(); }));
    const auto reactions = emitted(characters::actions::kReactionPlayedEvent);
    ASSERT_EQ(reactions.size(), 1u);
    EXPECT_EQ(reactions[0]["trigger"], "file_received");
    const auto& files = reactions[0]["detail"]["files"];
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0]["name"], "photo.png");
    EXPECT_EQ(files[0]["image"], true);
    EXPECT_EQ(files[2]["name"], "notes (1).txt");
    EXPECT_EQ(files[2]["path"], (downloads.path() / "notes (1).txt").string());
}

TEST_F(LanReal, AStartClearsStalePartFilesAndLandsWhatALandingLeft) {
    const std::string hex = "0123456789abcdef0123456789abcdef";
    const std::vector<std::string> stale = {".tulv-" + hex + "-0.part", ".tulv-friend-d7-1.part",
                                            ".tulv-landing-" + hex + ".part"};
    for (const auto& name : stale) std::ofstream(downloads.path() / name) << "half a file";
    std::ofstream(downloads.path() / ".tulv-notes.part") << "not ours";
    const auto landing = root.path() / "work" / "inbox" / "d9.landing";
    std::filesystem::create_directories(landing);
    std::ofstream(landing / "left.txt") << "left over";
    // A friend's delivery that the end of the process cut short.
    const auto staging = root.path() / "work" / "inbox" / ("d5.staging-" + hex);
    std::filesystem::create_directories(staging);
    std::ofstream(staging / (".tulv-" + hex + "-0.part")) << "half a file";

    app->core().session.set_signed_in(true);
    spawn_device_beat(*app->contexts().drops);
    spawn_lan_drop_server(*app->contexts().drops, friends::inbox_sync_on_lan_start(*app->contexts().friends));
    ASSERT_TRUE(program->pump([&] { return emitted("drop-received").size() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(emitted("drop-received")[0]["id"], "d9-0");
    EXPECT_EQ(read_text(downloads.path() / "left.txt"), "left over");
    EXPECT_FALSE(std::filesystem::exists(landing));
    EXPECT_FALSE(std::filesystem::exists(staging));
    for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(downloads.path() / name)) << name;
    EXPECT_EQ(read_text(downloads.path() / ".tulv-notes.part"), "not ours");
}

}  // namespace
}  // namespace tulv::drops
