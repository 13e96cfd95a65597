// The records of what the pet plays (the current character's media as last
// loaded, the hand-over of reply playback between windows, the media found
// missing) and the pure decisions made from them and the companion state:
// which idle clip is chosen, which clip the pet shows, which reply a clip is
// playing, whether a window's release of a reply counts. Also the pieces of a
// manifest load that need no network: the request path, the checked answers
// and the character's remembered copy on disk (the shown file).
//
// Pure, except `write_character_cache` (blocking file work; blocking pool or
// a thread that may block). Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/snapshot.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "base/runtime.h"
#include "base/wake.h"
#include "characters/manifest.h"

namespace tulv::characters::playback {

inline constexpr std::string_view kInvalidCharacterId = "人物 ID 无效。";
inline constexpr std::string_view kCacheFolderFailed = "无法创建人物缓存目录。";
inline constexpr std::string_view kShownNotSerialised = "无法保存人物素材清单。";
inline constexpr std::string_view kCacheWriteFailed = "无法写入人物缓存。";
inline constexpr std::string_view kInvalidPosition = "播放进度无效。";
inline constexpr std::string_view kHandoverBroken = "播放进度状态异常。";

// What one manifest load gives, replaced whole, never edited in place.
struct CharacterMedia {
    manifest::Manifest manifest;
    // The language tag the manifest was fetched for.
    std::optional<std::string> locale;
    std::map<std::string, double> reaction_cooldown;  // seconds
    std::map<std::string, bool> reaction_effects;
    manifest::ReplyLinger reply_linger;
};

// Which window plays the reply `request_id` now, and where the last holder
// stopped (seconds into the reply's media).
struct ReplyHandover {
    std::string request_id;
    std::optional<std::string> holder;
    double position = 0;
};

// Media ids that failed to download, always for the character and manifest
// revision beside them.
struct MissingAssets {
    std::string character_id;
    std::uint64_t revision = 0;
    std::set<std::string> ids;
};

// Media ids the prefetch found in the sealed cache or stored there, always
// for the character and manifest revision beside them.
struct CachedMedia {
    std::string character_id;
    std::uint64_t revision = 0;
    std::set<std::string> ids;
};

// The character and manifest revision a reload was started for.
struct ReloadKey {
    std::string character_id;
    std::uint64_t revision = 0;
    bool operator==(const ReloadKey&) const = default;
};

// A running background task and the key of the work it was started for; only
// the equality of keys matters.
struct TaskSlot {
    std::string key;
    TaskHandle task;
};

// A number below the bound, uniformly drawn; the bound is never 0.
using DrawBelow = std::function<std::size_t(std::size_t bound)>;

// The thread's own uniform draw.
std::size_t random_below(std::size_t bound);

// What the playback's decisions take from outside: the random draw and the
// monotonic clock (a reaction's cooldown). Given when the record is made and
// the same from then on, so no task can see one change under it; tests give
// a draw they know and a clock they move.
struct Sources {
    DrawBelow draw = random_below;
    WaitClock& clock = steady_wait_clock();
};

// When each trigger's reaction last played, on the monotonic clock.
using ReactionTimes = std::map<std::string, std::chrono::steady_clock::time_point, std::less<>>;

// The shared playback state: created once at start-up with every slot empty,
// living until the process ends. Each slot has its own lock, held only for
// short reads and writes, never across a wait. Lock order: the companion
// state before `media`, `missing` before `reload`; no other two together.
struct Sync {
    explicit Sync(Sources given = {}) : sources(std::move(given)) {}
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    const Sources sources;
    Guarded<ReplyHandover> reply;
    // Signalled by every release of the reply: wakes the window waiting to
    // take it over.
    SinglePermit released;
    // Replaced whole; readers take the pointer and let go of the lock.
    Guarded<std::shared_ptr<const CharacterMedia>> media;
    Guarded<std::optional<TaskSlot>> ambient_task;
    Guarded<std::optional<TaskSlot>> prefetch_task;
    Guarded<ReactionTimes> reaction_times;
    Guarded<MissingAssets> missing;
    Guarded<CachedMedia> cached_media;
    Guarded<std::optional<ReloadKey>> reload;
    // Objects dropped as damaged in this run: each is fetched again once, so
    // a medium that stays unplayable cannot start a loop of downloads.
    Guarded<std::set<std::string, std::less<>>> refetched;
};

// ---- Manifest loading ----

// The manifest's request path for a character and the player's language tag
// (percent-encoded). An id that is not a service id is refused before any
// request is made: it would otherwise land unchecked in the URL path.
Result<std::string> manifest_request_path(std::string_view character_id, std::optional<std::string_view> locale);

// Both answers of a load checked in order (manifest, configuration, the
// manifest names `character_id`), each failure with its sentence, and the
// media built from them.
Result<CharacterMedia> media_of_answers(std::string_view manifest_body, std::string_view config_body,
                                        std::string_view character_id, std::optional<std::string> locale);

// `work/cache/characters/<id>/shown.json` under the data folder; none for an
// id that is not a service id (it must never name a path of its own).
std::optional<std::filesystem::path> shown_path(const std::filesystem::path& data_dir, std::string_view character_id);

// The shown file's one compact JSON object: manifest, reply_linger, locale,
// reaction_cooldown, reaction_effects, in that order. Fails for a value JSON
// cannot hold (a cooldown that is not finite).
Result<std::string> write_shown(const CharacterMedia& media);

// The atomic file write (missing folders are created), or "无法写入人物缓存。".
Result<> write_character_cache(const std::filesystem::path& path, std::string_view bytes);

// Keeps the loaded media as the character's shown file, so that the next
// show can start from it without waiting for the service. Each failure has
// its sentence; the caller logs it and the load still succeeds.
Result<> remember_media(const std::filesystem::path& data_dir, const CharacterMedia& media);

// ---- Choosing the clip ----

// The first idle clip whose video id is `id`, framings and their idles in order.
const manifest::IdleMedia* find_media_by_id(const std::vector<manifest::FramingMedia>& framings, std::string_view id);

// The state with its idle choice brought up to date for `media`: a choice
// found among the idles is kept, else one idle clip of all framings is drawn.
// Unchanged when there are no media, they are another character's, or they
// have no idle clip.
core::AppSnapshot state_with_idle(core::AppSnapshot state, const CharacterMedia* media, const DrawBelow& draw);
// The same in place: what every change of the state runs under its lock.
void settle_idle(core::AppSnapshot& state, const CharacterMedia* media, const DrawBelow& draw);

// The clip the state asks the pet to show: the pending action (an action or a
// reaction clip) played once, else the chosen idle or the manifest's first
// idle looped. Urls are the manifest's download addresses. None without any.
std::optional<core::PlaybackAsset> pick_action_media(const core::AppSnapshot& state, const CharacterMedia& media);

// The reply the state's clip is playing: none for a clip without a stream, a
// character's own media ("character/...") or another request than the
// pending reply.
std::optional<core::PlaybackReply> reply_of_clip(const core::AppSnapshot& state);

// ---- Reply hand-over ----

// Whether `window` may claim the reply `request_id` now: the pet's clip and
// the published reply are both that request, the pet is on the desktop and
// the caller is the pet window itself (no other window plays replies).
bool reply_claimable(const core::AppSnapshot& state, std::string_view request_id, std::string_view window);

// `window` takes the reply `request_id` over and learns where to resume: the
// position of its last release, or 0 for a reply the record was not about
// (the record then forgets the earlier reply).
double claim_handover(ReplyHandover& handover, std::string_view request_id, std::string_view window);

// Zero (also negative zero, read as zero) or a positive finite number of
// seconds, else "播放进度无效。".
Result<double> checked_release_position(double position);

// Lets the holder `window` give back reply `request_id`, stopped at
// `position`. True when the release counted (the holder is then none and the
// position kept); any other caller changes nothing.
bool release_handover(ReplyHandover& handover, std::string_view request_id, std::string_view window,
                      double position);

}  // namespace tulv::characters::playback
