// The development service as `scripts/run` serves it (dev_service_main.cpp),
// for the program and for the tests that start programs the way the script
// does: every endpoint the program uses, the voice component and the
// built-in agent's runtime published, the route table naming this service,
// the two ready players friends unless told otherwise
// (dev_service_friend_road.h), the ready player's diary with its character
// reaching back over a year and its second desk, a chat phrase that hands
// the computer work, and chat lines that hand over what her finished tasks
// made (dev_service_tasks.h). Every account's world is its own: a new one
// starts with no days, tasks, devices or offers of another's, meets a
// character on its first choice of her, and has a day with her once it has
// said a line to her.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dev_service.h"
#include "dev_service_account.h"
#include "dev_service_companion.h"
#include "dev_service_computer.h"
#include "dev_service_connections.h"
#include "dev_service_conversation.h"
#include "dev_service_devices.h"
#include "dev_service_friend_road.h"
#include "dev_service_tasks.h"

namespace tulv::testing {

// A player's line holding this phrase makes the service send the device a
// `run` call of "uname -a" (dev_service_computer.h), answered in the chat.
inline constexpr std::string_view kDevComputerPhrase = "看看我的电脑";

struct DevRunOptions {
    // Turns added to the ready player's own conversation with its
    // character (no other account's), so that scrolling up in the chat has
    // something to load.
    int history = 0;
    // The game progress asks for video answers.
    bool video_replies = false;
    // The ready player's conversation also holds a moment, a photo and a
    // video.
    bool film_cards = false;
    // The two ready players start as friends.
    bool befriended = true;
    // A program release of this version is offered to every check (the
    // program takes it only when it is newer than itself):
    // a signed archive of a folder holding a copy of `release_program`
    // (the built program) and a route file naming this service.
    std::string release_version{};
    std::string release_program{};
    bool release_urgent = false;
};

struct DevRun {
    DevAccounts accounts;
    DevConversation conversation;
    DevDevices devices;
    DevComputer computer;
    DevCompanion companion;
    DevFriendRoad friend_road;
    // What could not be set up (the service runs without it).
    std::vector<std::string> warnings;
    DevConnections connections;
    DevTasks tasks;
};

// Must not outlive the service.
std::unique_ptr<DevRun> add_dev_run_endpoints(DevService& service, const DevRunOptions& options = {});

// An address new to the service as its first run leaves it: its account
// made, with basics (`nickname`) and `character` chosen (met now), so that
// a program signing it in shows her at once. Gives the account's handle.
std::string dev_past_first_run(DevService& service, DevRun& run, const std::string& email, const std::string& nickname,
                               std::string_view character);

}  // namespace tulv::testing
