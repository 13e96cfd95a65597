// The pet's ambient clip: the idle that loops between replies, or for a while
// an action or reaction clip played once. `resolve_ambient` makes the clip
// the companion state asks for playable (downloaded into the sealed cache)
// and describes it as the snapshot's `playback`; the ambient download task
// runs it in the background and writes its result into the state. A medium
// that cannot be downloaded is noted as missing, and the first such medium
// of a character and manifest revision starts one reload of her manifest.
// The pet window reports the end of a clip played once (`ambient_finished`);
// her clip that the pet's player could not load is fetched again once; the
// pose rotation draws another idle from time to time.
//
// Coroutines on the shared runtime; the other functions on any thread, none
// while holding the companion state's lock.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/snapshot.h"
#include "base/async.h"
#include "base/result.h"
#include "characters/asset_download.h"
#include "characters/playback_state.h"

namespace tulv::characters {
struct Context;
}

namespace tulv::characters::ambient {

inline constexpr std::string_view kNoIdleClip = "这个人物还没有验收过的待机视频。";
inline constexpr std::string_view kNoSuchPose = "她没有这个姿势。";

// Why no playable clip came out: the media offer none for the state, or the
// chosen clip's download failed (its text).
enum class AmbientError { missing_clip, download };
using AmbientFailure = Failure<AmbientError>;
using AmbientResult = std::expected<core::Playback, AmbientFailure>;

// The text of a download that did not end ready; empty for a ready one.
std::string outcome_error(const AssetOutcome& outcome);

// The media ids the pet shows or is about to show: they survive a prune.
KeepSet on_screen(const core::AppSnapshot& state);

// One medium into the sealed cache through the application's downloads; a
// failure to reach the media service before they exist.
Task<AssetOutcome> fetch_asset(characters::Context& ctx, std::string id, std::string url, KeepSet keep);

// The playback record for the clip `pick_action_media` chooses for the state:
// the address is the state's own when it already shows that clip, else the
// download's. `reply` is the reply the state's clip plays.
Task<AmbientResult> resolve_ambient(characters::Context& ctx, core::AppSnapshot state,
                                    std::shared_ptr<const playback::CharacterMedia> media);

// Resolves the clip `target` that was chosen for `state` and applies the
// outcome to the current state, which is then settled and published: the
// record when the state still has the character and still asks for that
// clip; on a failure, `ambient_download_failed`, the pending action cleared,
// an idle choice equal to the failed clip replaced by the idle shown (or
// none) and the failure in `error`.
Task<void> ambient_download_task(characters::Context& ctx, core::AppSnapshot state,
                                 std::shared_ptr<const playback::CharacterMedia> media, std::string target);

// Notes `media_id` as missing for the character and revision, and starts a
// reload of her manifest unless one was started for them already.
void note_missing_asset(characters::Context& ctx, const std::string& character_id, std::uint64_t revision,
                        const std::string& media_id);

// Loads the current character's manifest again (without `force`, only when
// the held one is older than `min_revision`), stores it when she is still
// the current character, and settles the state.
Task<void> manifest_reload_task(characters::Context& ctx, std::uint64_t min_revision, bool force);

// One idle drawn among all idles of all framings except `except`; none when
// no other idle exists.
const manifest::IdleMedia* pick_random_idle(const std::vector<manifest::FramingMedia>& framings,
                                            const std::optional<std::string>& except,
                                            const playback::DrawBelow& draw);

// Changes the idle choice to another idle drawn at random and publishes.
void rotate_idle_pose(characters::Context& ctx);

// Changes the idle choice to one of the current character's idles in `pose`
// (exact match), drawn at random over all framings, and answers its id. The
// state is published whether or not one matched, so the pet always settles
// on the newest state; with no held media of the character or no idle in
// that pose it fails with kNoSuchPose.
Result<std::string> change_idle_pose(characters::Context& ctx, std::string_view pose);

// The pet window reports that the clip `ambient_id` played once has ended:
// when it is the action shown now, the pending action is cleared and the
// state published, so that an idle follows. Any other report changes nothing.
Result<> ambient_finished(characters::Context& ctx, const std::string& ambient_id);

// The pet's player could not load `media_id` (its cached bytes may be
// damaged). When it is the clip shown now and was not fetched again already
// in this run, its sealed file is dropped and the clip's record cleared, so
// that the ambient download fetches it afresh, as it does a medium that is
// missing. A second report of the same object only goes to the log. Any
// other report changes nothing.
void refetch_damaged_clip(characters::Context& ctx, const std::string& media_id);

}  // namespace tulv::characters::ambient
