// The program's own updates. What exists on this platform: the mark of a start
// that resumes after an update restart (the windows that were showing and the
// idle clip that was playing), read once at start-up.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "base/record.h"

namespace tulv::components {

struct Relaunch {
    bool overlay = false;
    bool game = false;
    bool chat = false;
    std::optional<std::string> idle;
    bool operator==(const Relaunch&) const = default;
};
BOOST_DESCRIBE_STRUCT(Relaunch, (), (overlay, game, chat, idle))

inline constexpr std::string_view kRelaunchFile = "work/app/relaunch.json";

// Decodes the relaunch file's content; nothing for content that is not a
// valid record (a missing flag, a wrong type, a duplicate key, trailing text).
std::optional<Relaunch> decode_relaunch(std::string_view text);

// Reads and deletes `work/app/relaunch.json`; never fails.
std::optional<Relaunch> read_relaunch(const std::filesystem::path& data_dir);

struct Resumed {
    Resumed(std::optional<Relaunch> relaunch_, std::chrono::steady_clock::time_point resumed_at_)
        : relaunch(std::move(relaunch_)),
          resumed_at(resumed_at_),
          pending_idle(relaunch ? relaunch->idle : std::nullopt) {}

    const std::optional<Relaunch> relaunch;
    const std::chrono::steady_clock::time_point resumed_at;
    // Taken by the first showing of a character.
    Guarded<std::optional<std::string>> pending_idle;
};

}  // namespace tulv::components
