#include "characters/ambient.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "characters/context.h"
#include "core/core.h"
#include "characters/playback_state.h"
#include "characters/asset_download.h"
#include "core/state.h"
#include "base/runtime.h"
#include "characters/manifest_load.h"
#include "characters/playback_follow_up.h"
#include "characters/sealed_cache.h"

namespace tulv::characters::ambient {

std::string outcome_error(const AssetOutcome& outcome) { return outcome ? std::string() : outcome.error().text; }

KeepSet on_screen(const core::AppSnapshot& state) {
    KeepSet keep;
    if (state.playback) keep.insert(state.playback->ambient.id);
    if (state.idle_id) keep.insert(*state.idle_id);
    if (state.action_id) keep.insert(*state.action_id);
    return keep;
}

Task<AssetOutcome> fetch_asset(characters::Context& ctx, std::string id, std::string url, KeepSet keep) {
    auto* downloads = ctx.asset_downloads.get();
    if (!downloads) co_return fail(AssetError::failed, std::string(kAssetUnreachable));
    co_return co_await downloads->download(std::move(id), std::move(url), std::move(keep));
}

Task<AmbientResult> resolve_ambient(characters::Context& ctx, core::AppSnapshot state,
                                    std::shared_ptr<const playback::CharacterMedia> media) {
    auto chosen = playback::pick_action_media(state, *media);
    if (!chosen) co_return std::unexpected(AmbientFailure{AmbientError::missing_clip, std::string(kNoIdleClip)});
    if (state.playback && state.playback->ambient.id == chosen->id) {
        chosen->url = state.playback->ambient.url;
    } else {
        auto outcome = co_await fetch_asset(ctx, chosen->id, chosen->url, on_screen(state));
        if (outcome) {
            chosen->url = outcome->url;
        } else {
            co_return std::unexpected(AmbientFailure{AmbientError::download, outcome_error(outcome)});
        }
    }
    const auto& linger = media->reply_linger;
    co_return core::Playback{
        .replyLinger = {.seconds = linger.seconds, .msPerCharacter = linger.msPerCharacter},
        .characterId = media->manifest.characterId,
        .ambient = std::move(*chosen),
        .reply = playback::reply_of_clip(state),
    };
}

namespace {

void log_player_event(characters::Context& ctx, log::LogLevel level, std::string_view event,
                      std::optional<std::string> request_id, nlohmann::json data) {
    log::log_event(ctx.core.logger, log::LogModule::player, level, event, std::move(request_id), std::move(data));
}

// The failure's changes: the pending action goes, an idle choice naming the
// failed clip falls back to the idle on screen (or none), the text shows.
void apply_ambient_failure(core::AppSnapshot& state, const std::string& target, const std::string& error) {
    state.action_id.reset();
    if (state.idle_id == target) {
        if (state.playback && state.playback->ambient.kind == "idle") state.idle_id = state.playback->ambient.id;
        else state.idle_id.reset();
    }
    state.error = error;
}

// The resolved record, when the state still has the character the clip was
// resolved for and still asks for that clip.
void apply_ambient(core::AppSnapshot& state, const core::AppSnapshot& resolved_for,
                   const playback::CharacterMedia& media, const core::Playback& resolved) {
    if (state.characterId != resolved_for.characterId) return;
    const auto chosen = playback::pick_action_media(state, media);
    if (!chosen || chosen->id != resolved.ambient.id) return;
    state.playback = resolved;
    state.playback->reply = playback::reply_of_clip(state);
}

// Stores reloaded media: the missing set starts afresh for a new revision
// (and a later failure of it may reload again); for the same revision it is
// only emptied, so that the reload key stays and no second reload starts.
void store_reloaded(playback::Sync& sync, playback::CharacterMedia loaded) {
    const auto& manifest = loaded.manifest;
    if (auto missing = sync.missing.lock()) {
        if ((*missing)->character_id != manifest.characterId || (*missing)->revision != manifest.revision) {
            **missing = {manifest.characterId, manifest.revision, {}};
            if (auto reload = sync.reload.lock()) (*reload)->reset();
        } else {
            (*missing)->ids.clear();
        }
    }
    if (auto media = sync.media.lock()) **media = std::make_shared<const playback::CharacterMedia>(std::move(loaded));
}

bool holds_current_media(playback::Sync& sync, const std::string& character_id, std::uint64_t min_revision) {
    auto media = sync.media.lock();
    if (!media || !**media) return false;
    const auto& manifest = (**media)->manifest;
    return manifest.characterId == character_id && manifest.revision >= min_revision;
}

std::optional<std::string> current_character(characters::Context& ctx) {
    auto state = ctx.core.state.lock();
    if (!state) return std::nullopt;
    return (*state)->characterId;
}

}  // namespace

Task<void> ambient_download_task(characters::Context& ctx, core::AppSnapshot state,
                                 std::shared_ptr<const playback::CharacterMedia> media, std::string target) {
    auto resolved = co_await resolve_ambient(ctx, state, media);
    // Replaced by a download of another clip: the failure is the abort's,
    // and the state is the newer task's to write.
    const bool aborted = co_await task_aborted();
    if (aborted) co_return;
    if (!resolved) {
        const auto& failure = resolved.error();
        log_player_event(ctx, log::LogLevel::error, "ambient_download_failed", target,
                         nlohmann::json{{"error", failure.text}});
        if (failure.kind == AmbientError::download)
            note_missing_asset(ctx, media->manifest.characterId, media->manifest.revision, target);
        (void)core::change_state(ctx.core, [&](core::AppSnapshot& s) { apply_ambient_failure(s, target, failure.text); });
        co_return;
    }
    (void)core::change_state(ctx.core, [&](core::AppSnapshot& s) { apply_ambient(s, state, *media, *resolved); });
}

void note_missing_asset(characters::Context& ctx, const std::string& character_id, std::uint64_t revision,
                        const std::string& media_id) {
    auto& sync = ctx.playback;
    if (auto missing = sync.missing.lock()) {
        if ((*missing)->character_id != character_id || (*missing)->revision != revision)
            **missing = {character_id, revision, {}};
        (*missing)->ids.insert(media_id);
    }
    const playback::ReloadKey key{character_id, revision};
    {
        auto reload = sync.reload.lock();
        if (!reload || **reload == key) return;
        **reload = key;
    }
    ctx.spawn(manifest_reload_task(ctx, 0, true), "manifest-reload");
}

Task<void> manifest_reload_task(characters::Context& ctx, std::uint64_t min_revision, bool force) {
    auto& sync = ctx.playback;
    const auto character = current_character(ctx);
    if (!character) co_return;
    if (force || !holds_current_media(sync, *character, min_revision)) {
        auto loaded = co_await load_manifest(ctx, *character);
        const bool aborted = co_await task_aborted();
        if (aborted) co_return;
        if (!loaded) {
            log_player_event(ctx, log::LogLevel::error, "manifest_reload_failed", std::nullopt,
                             nlohmann::json{{"error", loaded.error()}});
            co_return;
        }
        // The player may have switched meanwhile: her media are not stored.
        if (current_character(ctx) != loaded->manifest.characterId) co_return;
        store_reloaded(sync, std::move(*loaded));
    }
    auto settled = core::change_state(ctx.core, [](core::AppSnapshot&) {});
    if (!settled)
        log_player_event(ctx, log::LogLevel::error, "idle_settle_failed", std::nullopt,
                         nlohmann::json{{"error", settled.error()}});
}

const manifest::IdleMedia* pick_random_idle(const std::vector<manifest::FramingMedia>& framings,
                                            const std::optional<std::string>& except,
                                            const playback::DrawBelow& draw) {
    std::vector<const manifest::IdleMedia*> idles;
    for (const auto& framing : framings) {
        for (const auto& idle : framing.idles) {
            if (idle.video.id != except) idles.push_back(&idle);
        }
    }
    if (idles.empty()) return nullptr;
    return idles[std::min(draw(idles.size()), idles.size() - 1)];
}

namespace {

using IdleChooser = std::function<const manifest::IdleMedia*(const std::vector<manifest::FramingMedia>& framings,
                                                             const std::optional<std::string>& current)>;

// Sets the idle choice to the idle `choose` takes among the current
// character's held idles, and publishes either way; the idle taken, if any.
Result<std::optional<manifest::IdleMedia>> choose_idle(characters::Context& ctx, const IdleChooser& choose) {
    auto& sync = ctx.playback;
    std::optional<manifest::IdleMedia> chosen;
    auto settled = core::change_state(ctx.core, [&](core::AppSnapshot& state) {
        if (!state.characterId) return;
        auto media = sync.media.lock();
        if (!media || !**media || (**media)->manifest.characterId != *state.characterId) return;
        if (const auto* idle = choose((**media)->manifest.framings, state.idle_id)) {
            chosen = *idle;
            state.idle_id = idle->video.id;
        }
    });
    if (!settled) return fail(settled.error());
    return chosen;
}

}  // namespace

void rotate_idle_pose(characters::Context& ctx) {
    const auto& draw = ctx.playback.sources.draw;
    auto settled = choose_idle(ctx, [&](const auto& framings, const auto& current) {
        return pick_random_idle(framings, current, draw);
    });
    if (!settled) {
        log_player_event(ctx, log::LogLevel::error, "pose_rotation_failed", std::nullopt,
                         nlohmann::json{{"error", settled.error()}});
        return;
    }
    const auto& chosen = *settled;
    if (!chosen) return;
    log_player_event(ctx, log::LogLevel::info, "idle_rotated", chosen->video.id,
                     nlohmann::json{{"motion", chosen->motion ? nlohmann::json(*chosen->motion) : nlohmann::json()},
                                    {"pose", chosen->pose}});
}

Result<std::string> change_idle_pose(characters::Context& ctx, std::string_view pose) {
    const auto& draw = ctx.playback.sources.draw;
    auto chosen = choose_idle(ctx, [&](const auto& framings, const auto&) -> const manifest::IdleMedia* {
        std::vector<const manifest::IdleMedia*> matching;
        for (const auto& framing : framings) {
            for (const auto& idle : framing.idles) {
                if (idle.pose == pose) matching.push_back(&idle);
            }
        }
        if (matching.empty()) return nullptr;
        return matching[std::min(draw(matching.size()), matching.size() - 1)];
    });
    if (!chosen) return fail(chosen.error());
    if (!*chosen) return fail(std::string(kNoSuchPose));
    return std::move((*chosen)->video.id);
}

Result<> ambient_finished(characters::Context& ctx, const std::string& ambient_id) {
    {
        auto state = ctx.core.state.lock();
        if (!state) return fail(std::string(core::kStateReadError));
        const auto& playback = (*state)->playback;
        const bool action_shown =
            playback && playback->ambient.id == ambient_id && !playback->ambient.repeat && playback->ambient.kind == "action";
        // A report about an idle, or about a clip no longer shown.
        if (!action_shown) return {};
    }
    auto settled = core::change_state(ctx.core, [](core::AppSnapshot& state) { state.action_id.reset(); });
    if (!settled) return fail(settled.error());
    return {};
}

namespace {

// True the first time an object is reported damaged in this run.
bool first_refetch(playback::Sync& sync, const std::string& id) {
    auto refetched = sync.refetched.lock();
    return refetched && (*refetched)->insert(id).second;
}

// Drops the damaged file, then clears the clip's record, so that the pet
// lets go of the broken copy, and starts the ambient download itself (the
// follow-up of a state without a record starts nothing): the download finds
// the object absent, fetches it from the media service and writes the record
// again.
Task<void> refetch_damaged(characters::Context& ctx, std::string id) {
    auto& cache = ctx.sealed_cache;
    auto drop = [&cache, &id] { return drop_sealed_object(cache, id); };
    auto dropped = co_await blocking(ctx.runtime.blocking_executor(), drop);
    if (!dropped) {
        log_player_event(ctx, log::LogLevel::error, "damaged_media_kept", id, nlohmann::json{{"error", dropped.error()}});
        co_return;
    }
    auto cleared = core::change_state(ctx.core, [&id](core::AppSnapshot& state) {
        if (state.playback && state.playback->ambient.id == id) state.playback.reset();
    });
    if (!cleared) {
        log_player_event(ctx, log::LogLevel::error, "idle_settle_failed", std::nullopt,
                         nlohmann::json{{"error", cleared.error()}});
        co_return;
    }
    fetch_ambient_again(ctx);
}

}  // namespace

void refetch_damaged_clip(characters::Context& ctx, const std::string& media_id) {
    {
        auto state = ctx.core.state.lock();
        if (!state) return;
        const auto& playback = (*state)->playback;
        // Another medium (a reply, say), or a clip no longer shown.
        if (!playback || playback->ambient.id != media_id) return;
    }
    if (!first_refetch(ctx.playback, media_id)) {
        log_player_event(ctx, log::LogLevel::warn, "damaged_media_not_refetched", media_id,
                         nlohmann::json{{"reason", "fetched_again_already"}});
        return;
    }
    log_player_event(ctx, log::LogLevel::warn, "damaged_media_refetch", media_id, nlohmann::json::object());
    ctx.spawn(refetch_damaged(ctx, media_id), "damaged-media-refetch");
}

}  // namespace tulv::characters::ambient
