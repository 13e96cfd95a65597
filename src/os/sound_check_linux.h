// The sound check on Linux: PulseAudio's sink inputs (also served by
// PipeWire's pulse server), measured by a peak-detecting record stream on
// their sink's monitor for at most 100 ms each, then the MPRIS players as
// the fallback (see `sound_check.h` for the rules). A monitor carries what
// the sink has rendered: a server that renders in blocks longer than the
// window (a null sink behind a player asking for seconds of latency) shows
// no peak in time, and the players decide.
//
// A sound server that accepts the connection but never answers must not
// stall the turn that asks: the whole check answers within 1 s, and a check
// that ran out of time answers false without the fallback.
//
// Blocking; its own connection per call; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/result.h"

namespace tulv::os::sound_check {

inline constexpr std::chrono::milliseconds kCheckLimit{1000};
inline constexpr std::chrono::milliseconds kPeakWindow{100};
inline constexpr std::string_view kServerSilent = "声音服务没有及时回答";

struct PulseOptions {
    // The server's address; none: libpulse's own choice ($PULSE_SERVER, the
    // user's socket), never starting a server.
    std::optional<std::string> server;
    std::chrono::milliseconds limit = kCheckLimit;
};

// True when a stream of another program shows a peak above 0; an error when
// the server cannot be asked or did not answer within the limit
// (`kServerSilent`).
Result<bool> pulse_other_sound(const PulseOptions& options);

// The whole check: the sound server, else the media players.
bool linux_sound_playing();

}  // namespace tulv::os::sound_check
