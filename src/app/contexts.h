// Each subsystem's record of what its commands and tasks use (its
// `<folder>/context.h`), made by the application once every subsystem exists,
// in the layer order so that a record may hold a lower one's, and kept for
// the application's life.
#pragma once

#include <memory>

#include "commands/contexts.h"


namespace tulv::account {
struct Context;
}
namespace tulv::settings {
struct Context;
}
namespace tulv::components {
struct Context;
class OpenersUpdateWindow;
}
namespace tulv::voice {
struct Context;
}
namespace tulv::desktop {
struct Context;
}
namespace tulv::agent {
struct Context;
}
namespace tulv::plugins {
struct Context;
}
namespace tulv::characters {
struct Context;
}
namespace tulv::pet {
struct Context;
}
namespace tulv::film {
struct Context;
}
namespace tulv::capture {
struct Context;
}
namespace tulv::game {
struct Context;
}
namespace tulv::conversation {
struct Context;
}
namespace tulv::drops {
struct Context;
}
namespace tulv::friends {
struct Context;
}
namespace tulv::onboarding {
struct Context;
}
namespace tulv::diagnostics {
struct Context;
}
namespace tulv::tray {
struct Context;
}

namespace tulv::app {

class App;
class PetOwners;
class ComputerOwners;
class DropCalls;
class FriendCalls;

struct Contexts {
    explicit Contexts(App& app);
    ~Contexts();
    Contexts(const Contexts&) = delete;
    Contexts& operator=(const Contexts&) = delete;

    // Registers every record for the commands.
    void register_all(commands::Contexts& into) const;

    std::unique_ptr<account::Context> account;
    std::unique_ptr<settings::Context> settings;
    std::unique_ptr<components::Context> components;
    // What the window openers of the records after it give way to.
    std::unique_ptr<components::OpenersUpdateWindow> update_window;
    std::unique_ptr<voice::Context> voice;
    std::unique_ptr<desktop::Context> desktop;
    // What the computer work and the plug-ins call in the parts above them.
    std::unique_ptr<ComputerOwners> computer_owners;
    std::unique_ptr<agent::Context> agent;
    std::unique_ptr<plugins::Context> plugins;
    std::unique_ptr<characters::Context> characters;
    // What the pet's record calls in the parts above it.
    std::unique_ptr<PetOwners> pet_owners;
    std::unique_ptr<pet::Context> pet;
    std::unique_ptr<film::Context> film;
    std::unique_ptr<capture::Context> capture;
    std::unique_ptr<game::Context> game;
    std::unique_ptr<conversation::Context> conversation;
    // What drops calls in the permissions' and the characters' records.
    std::unique_ptr<DropCalls> drop_calls;
    std::unique_ptr<drops::Context> drops;
    // What friends calls in the conversation's record.
    std::unique_ptr<FriendCalls> friend_calls;
    std::unique_ptr<friends::Context> friends;
    std::unique_ptr<onboarding::Context> onboarding;
    std::unique_ptr<diagnostics::Context> diagnostics;
    // Not registered: the tray has no commands.
    std::unique_ptr<tray::Context> tray;
};

}  // namespace tulv::app
