// What every command handler receives besides its typed arguments: the label
// of the window that invoked it, the command's name, and the services that
// the start-up wires into the command router (each subsystem's record, the
// two facts the invoke gate reads, the follow-up steps of a settings save,
// the player's locale store). A service that is not wired is skipped, or, where
// the command cannot do without it, answers as the command would without the
// state behind it (see each member).
//
// A `Call` is copied into the task of a command that runs as a task, so it
// holds nothing that dies with the invocation.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/contexts.h"

namespace tulv::commands {

// The two process-wide facts the invoke gate decides by. Both are read for
// every invocation, on the main thread, without a lock. Not wired: no update
// installs, and nobody is signed in.
class GateFacts {
public:
    virtual ~GateFacts() = default;
    // True once an update installation began; never false again.
    virtual bool update_installing() const = 0;
    // The signed-in flag of the sign-in state.
    virtual bool is_signed_in() const = 0;
};

// The player's locale, kept beside the player text catalogue by its owner.
// Not wired: no catalogue was loaded, so every tag is unsupported.
class LocaleStore {
public:
    virtual ~LocaleStore() = default;
    // Whether the loaded catalogue offers the tag (trimmed, ASCII lower
    // case); the error is the command's answer ("无法读取玩家语言。").
    virtual Result<bool> offers(std::string_view tag) = 0;
    // Stores the tag as the player's locale; true when it differs from the
    // tag stored before. The error is the command's answer ("无法保存玩家语言。").
    virtual Result<bool> store(const std::string& tag) = 0;
    // Fetches the character catalogue again for the new tag (a task that
    // logs its own failure).
    virtual void refresh_catalogue(std::string tag) = 0;
};

// What a stored settings save brings up to date; skipped when not wired.
class SettingsFollowUps {
public:
    virtual ~SettingsFollowUps() = default;
    // Brings quiet mode and the companion state in line with the settings and
    // publishes the state.
    virtual Result<> apply_quiet() = 0;
    // Refreshes the tray without forcing a rebuild.
    virtual void tray_sync() = 0;
    // Wakes the computer-agent beat; `agents_changed` asks it to detect the
    // agents again first.
    virtual void wake_computer_beat(bool agents_changed) = 0;
    // Wakes the installed-software scan and the activity tracker.
    virtual void wake_desktop_awareness() = 0;
};

struct CommandServices {
    // Each subsystem's record of what its commands use.
    Contexts contexts;
    // Each of the rest is none when not wired.
    std::shared_ptr<const GateFacts> gate;
    // The follow-up steps of a settings save; `tray_sync` also serves the
    // locale change.
    std::shared_ptr<SettingsFollowUps> settings;
    std::shared_ptr<LocaleStore> locale;
};

struct Call {
    std::string label;
    std::string command;
    std::shared_ptr<const CommandServices> services;

    // The calling subsystem's record (see contexts.h). A call made without
    // services has none.
    template <class T>
    T& context() const {
        if (!services) throw std::logic_error("a command call without services has no context");
        return services->contexts.get<T>();
    }
};

}  // namespace tulv::commands
