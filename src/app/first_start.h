// The first start of a new version, watched by the version before it.
//
// A switch leaves the new version unpacked beside the running one and a
// mark (components/program_switch.h); `current`, which the menu, autostart
// and links start, still names the version that ran before. The next start
// is that version's: before anything else it forks a watcher and then
// becomes the new version (an exec in the same process, so whoever started
// the program keeps its process). The watcher is a process of the old,
// known-good program, and nothing it does depends on the new one working:
// it waits, over a pipe, for the new version to say that its set-up went
// through. When it does, `current` is pointed at the new version. When the
// new version ends first, or says nothing within the bound (it is then
// ended), the release is recorded as failed, `current` stays where it was,
// and the watcher becomes the version before (an exec through `current`),
// which says at its start that it came back.
//
// A second start during the watch waits for it (a lock on the data root), so
// that it never takes a first start under way for one that failed; it then
// starts as an ordinary second start does.
//
// The start-up half runs first in `main`, while the process has one thread
// (it forks); the confirmation on the main thread once set up.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tulv::app {

// Enough for a loaded machine to bring her up; a new version that shows
// nothing for this long would leave the player with nothing anyway.
inline constexpr std::chrono::seconds kFirstStartBound{120};

// What the watcher hands to the program it starts: the pipe's descriptor to
// the new version, the version that failed to the one it came back to.
inline constexpr const char* kFirstStartPipeVariable = "TULV_FIRST_START_FD";
inline constexpr const char* kCameBackFromVariable = "TULV_CAME_BACK_FROM";

// First in `main`: keeps what a watcher handed over and takes it out of the
// environment, so that nothing this program starts inherits it.
void take_first_start_handover();

// Then, on a self-managed install whose last switch left a new version to
// try: this process becomes that version, watched. Returns when there is
// nothing to try, or when the exec failed (the release is then recorded as
// failed, and this version starts as usual).
void start_switched_version(const std::filesystem::path& data_root, const std::vector<std::string>& arguments,
                            std::chrono::seconds bound = kFirstStartBound);

// Once this start is set up: tells the watcher, when one watches it.
void confirm_first_start();

// The version whose first start failed, when this start is the watcher's
// return to the version before it.
const std::optional<std::string>& came_back_from();

}  // namespace tulv::app
