// What every change of the companion state does for the pet's playback: the
// idle refresh under the state lock (an idle choice the held media still
// have is kept, else one is drawn), and after the change, before the
// snapshot goes out, the follow-up that keeps the background work in line
// with the newest state: the prefetch of the character's media and the
// ambient download of the clip the state asks for. The follow-up only starts
// or replaces those tasks; the ambient task writes its result through a
// change of its own, whose publication then finds the state in line.
//
// Held media are used only while they belong to the state's character.
// Any thread; the follow-up never while the state lock is held.
#pragma once

#include <optional>
#include <string>

#include "core/snapshot.h"

namespace tulv::characters {
struct Context;
}

namespace tulv::characters {

// With the state lock held: brings `state.idle_id` up to date for the held
// media. Takes the media lock briefly; never fails.
void pick_idle_for_state(characters::Context& ctx, core::AppSnapshot& state);

// After a change, on the publishing thread: reads the state and the held
// media afresh and starts the prefetch and the ambient download as needed;
// nothing while the state has no playback record.
void playback_follow_up(characters::Context& ctx);

// The ambient half alone, for a state whose playback record was dropped on
// purpose so that her clip is fetched anew (a damaged cached copy).
void fetch_ambient_again(characters::Context& ctx);

// Names the work of one ambient download: the clip and the reply shown with it.
std::string ambient_key(const core::PlaybackAsset& clip, const std::optional<core::PlaybackReply>& reply);

}  // namespace tulv::characters
