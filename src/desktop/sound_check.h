// Whether sound of another program is audible: the rules that decide it,
// apart from the sound server that supplies the facts.
//
// A playing stream counts when it is running (not corked), not muted, not a
// system sound (role "event"), and not ours: its process, or one of up to 32
// ancestors, is this program's process or carries one of our executable
// names. The streams that pass are then measured (the sound server's peak
// meter); any peak above 0 is sound. When the server cannot be asked, or no
// stream showed a peak, the media players decide: one that plays and whose
// name contains neither "tulv" nor "webkit" (our own pages' players) counts.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/snapshot.h"

namespace tulv::desktop::sound_check {

// The ancestor walk gives up after this many steps (a foreign stream).
inline constexpr int kAncestorSteps = 32;

// One playing stream as the sound server lists it.
struct PlayingStream {
    std::uint32_t index = 0;
    std::uint32_t sink = 0;
    bool corked = false;
    bool muted = false;
    std::string role;
    // The process the stream's client names; none when it names none.
    std::optional<std::int64_t> pid;
};

// One process of the process table.
struct ProcessEntry {
    std::int64_t parent = 0;
    // The executable's file name.
    std::string name;
};
using ProcessLookup = std::function<std::optional<ProcessEntry>(std::int64_t pid)>;

// This program's executable names on this platform.
std::span<const std::string_view> our_executables();

// Whether `pid` or one of its ancestors is this program (`our_pid`, or a
// process of one of `our_names`). A process missing from the table ends the
// walk as foreign.
bool is_our_process(std::int64_t pid, std::int64_t our_pid, std::span<const std::string_view> our_names,
                    const ProcessLookup& lookup);

// The streams worth measuring, in list order.
std::vector<PlayingStream> streams_to_measure(const std::vector<PlayingStream>& streams, std::int64_t our_pid,
                                              const ProcessLookup& lookup);

// The media players' fallback.
bool foreign_player_playing(const std::vector<core::NowPlaying>& players);

// The process table of /proc (blocking: reads files).
std::optional<ProcessEntry> read_proc_entry(std::int64_t pid);

// `is_our_process` for this process, on the table of /proc: the rule every
// sense uses to leave the program's own doings out (its web processes'
// sound and media players, its windows). Blocking: reads files.
bool is_own_process(std::int64_t pid);

}  // namespace tulv::desktop::sound_check
