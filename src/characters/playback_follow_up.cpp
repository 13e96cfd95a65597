#include "characters/playback_follow_up.h"

#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

#include "characters/context.h"
#include "core/core.h"
#include "characters/ambient.h"
#include "characters/playback_state.h"
#include "characters/prefetch.h"

namespace tulv::characters {
namespace {

using playback::CharacterMedia;

std::shared_ptr<const CharacterMedia> held_media(playback::Sync& sync) {
    auto media = sync.media.lock();
    if (!media) return nullptr;
    return **media;
}

// The state already shows the clip with the reply it plays (the clip's
// address is not compared: the download gives it).
bool shows(const core::AppSnapshot& state, const core::PlaybackAsset& clip,
           const std::optional<core::PlaybackReply>& reply) {
    if (!state.playback) return false;
    const auto& ambient = state.playback->ambient;
    return ambient.id == clip.id && ambient.kind == clip.kind && ambient.repeat == clip.repeat &&
           state.playback->reply == reply;
}

// One running download per key; a finished one with the same key is started
// again, since the state is still out of line with the clip.
void start_ambient(characters::Context& ctx, const core::AppSnapshot& state, std::shared_ptr<const CharacterMedia> media,
                   const core::PlaybackAsset& clip) {
    const auto reply = playback::reply_of_clip(state);
    if (shows(state, clip, reply)) return;
    auto slot = ctx.playback.ambient_task.lock();
    if (!slot) return;
    std::string key = ambient_key(clip, reply);
    if (**slot && !(**slot)->task.is_finished()) {
        if ((**slot)->key == key) return;
        (**slot)->task.abort();
    }
    auto task = ctx.spawn(ambient::ambient_download_task(ctx, state, std::move(media), clip.id), "ambient-download");
    **slot = playback::TaskSlot{std::move(key), std::move(task)};
}

// Fresh copies of the state and of the media held for its character, and
// the clip that state asks for; nothing when the media are another's or
// nothing can be picked.
struct CurrentPlayback {
    core::AppSnapshot state;
    std::shared_ptr<const CharacterMedia> media;
    core::PlaybackAsset clip;
};

std::optional<CurrentPlayback> current_playback(characters::Context& ctx) {
    core::AppSnapshot state;
    {
        auto current = ctx.core.state.lock();
        if (!current) return std::nullopt;
        state = **current;
    }
    auto media = held_media(ctx.playback);
    if (!media || state.characterId != media->manifest.characterId) return std::nullopt;
    auto clip = playback::pick_action_media(state, *media);
    if (!clip) return std::nullopt;
    return CurrentPlayback{std::move(state), std::move(media), std::move(*clip)};
}

}  // namespace

void pick_idle_for_state(characters::Context& ctx, core::AppSnapshot& state) {
    auto& sync = ctx.playback;
    const auto media = held_media(sync);
    if (!media) return;
    playback::settle_idle(state, media.get(), sync.sources.draw);
}

void playback_follow_up(characters::Context& ctx) {
    auto now = current_playback(ctx);
    // Without a playback record no character is on screen yet: showing one
    // prepares her clip before it publishes her, and until then her media
    // are not hers to fetch.
    if (!now || !now->state.playback) return;
    prefetch::start_prefetch(ctx, now->state, *now->media);
    start_ambient(ctx, now->state, std::move(now->media), now->clip);
}

void fetch_ambient_again(characters::Context& ctx) {
    auto now = current_playback(ctx);
    if (!now) return;
    start_ambient(ctx, now->state, std::move(now->media), now->clip);
}

std::string ambient_key(const core::PlaybackAsset& clip, const std::optional<core::PlaybackReply>& reply) {
    const std::string shown = reply ? "Some(" + nlohmann::json(reply->stream).dump() + ")" : "None";
    return clip.kind + "/" + clip.id + "/" + shown;
}

}  // namespace tulv::characters
