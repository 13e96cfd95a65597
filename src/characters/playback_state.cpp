#include "characters/playback_state.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <nlohmann/json.hpp>

#include "base/atomic_write.h"
#include "base/ids.h"
#include "characters/config_fetch.h"

namespace tulv::characters::playback {

Result<std::string> manifest_request_path(std::string_view character_id, std::optional<std::string_view> locale) {
    if (!is_uuid_v7_hex(character_id)) return fail(std::string(kInvalidCharacterId));
    return config_fetch::manifest_path(character_id, locale);
}

Result<CharacterMedia> media_of_answers(std::string_view manifest_body, std::string_view config_body,
                                        std::string_view character_id, std::optional<std::string> locale) {
    auto answers = TRY(manifest::accept_answers(manifest_body, config_body, character_id));
    return CharacterMedia{
        .manifest = std::move(answers.manifest),
        .locale = std::move(locale),
        .reaction_cooldown = std::move(answers.config.reactionCooldown),
        .reaction_effects = std::move(answers.config.reactionEffects),
        .reply_linger = answers.config.replyLinger,
    };
}

std::optional<std::filesystem::path> shown_path(const std::filesystem::path& data_dir, std::string_view character_id) {
    if (!is_uuid_v7_hex(character_id)) return std::nullopt;
    return data_dir / "work" / "cache" / "characters" / std::string(character_id) / "shown.json";
}

Result<std::string> write_shown(const CharacterMedia& media) {
    for (const auto& [trigger, seconds] : media.reaction_cooldown) {
        if (!std::isfinite(seconds)) return fail(std::string(kShownNotSerialised));
    }
    try {
        const nlohmann::json locale = media.locale ? nlohmann::json(*media.locale) : nlohmann::json(nullptr);
        // The manifest and the linger keep their own written form; the maps
        // are dumped by the library, which refuses text that is not UTF-8.
        return R"({"manifest":)" + manifest::write_manifest(media.manifest) +
               R"(,"reply_linger":)" + manifest::write_reply_linger(media.reply_linger) +
               R"(,"locale":)" + locale.dump() +
               R"(,"reaction_cooldown":)" + nlohmann::json(media.reaction_cooldown).dump() +
               R"(,"reaction_effects":)" + nlohmann::json(media.reaction_effects).dump() + "}";
    } catch (const nlohmann::json::exception&) {
        return fail(std::string(kShownNotSerialised));
    }
}

Result<> write_character_cache(const std::filesystem::path& path, std::string_view bytes) {
    if (!atomic_write_file(path, bytes)) return fail(std::string(kCacheWriteFailed));
    return {};
}

Result<> remember_media(const std::filesystem::path& data_dir, const CharacterMedia& media) {
    const auto path = shown_path(data_dir, media.manifest.characterId);
    if (!path) return fail(std::string(kInvalidCharacterId));
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) return fail(std::string(kCacheFolderFailed));
    const std::string bytes = TRY(write_shown(media));
    return write_character_cache(*path, bytes);
}

std::size_t random_below(std::size_t bound) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(generator);
}

const manifest::IdleMedia* find_media_by_id(const std::vector<manifest::FramingMedia>& framings, std::string_view id) {
    for (const auto& framing : framings) {
        for (const auto& idle : framing.idles) {
            if (idle.video.id == id) return &idle;
        }
    }
    return nullptr;
}

namespace {

std::size_t idle_count_of(const manifest::Manifest& manifest) {
    std::size_t count = 0;
    for (const auto& framing : manifest.framings) count += framing.idles.size();
    return count;
}

// The idle at `index` counting through all framings in order; none past the end.
const manifest::IdleMedia* idle_at_index(const manifest::Manifest& manifest, std::size_t index) {
    for (const auto& framing : manifest.framings) {
        if (index < framing.idles.size()) return &framing.idles[index];
        index -= framing.idles.size();
    }
    return nullptr;
}

core::PlaybackAsset action_asset(const manifest::Media& media) {
    return {.id = media.id, .kind = "action", .url = media.url, .repeat = false};
}

std::optional<core::PlaybackAsset> pending_action_asset(const manifest::Manifest& manifest, std::string_view id) {
    for (const auto& action : manifest.actions) {
        if (action.id == id) return action_asset(action.media);
    }
    for (const auto& [trigger, clips] : manifest.reactions) {
        for (const auto& clip : clips) {
            if (clip.id == id) return action_asset(clip.media);
        }
    }
    return std::nullopt;
}

}  // namespace

void settle_idle(core::AppSnapshot& state, const CharacterMedia* media, const DrawBelow& draw) {
    if (!media || !state.characterId || media->manifest.characterId != *state.characterId) return;
    const std::size_t count = idle_count_of(media->manifest);
    if (count == 0) return;
    if (state.idle_id && find_media_by_id(media->manifest.framings, *state.idle_id)) return;
    // A draw out of range would be the random source's fault; clamp rather
    // than read past the idles.
    const std::size_t index = std::min(draw(count), count - 1);
    state.idle_id = idle_at_index(media->manifest, index)->video.id;
}

core::AppSnapshot state_with_idle(core::AppSnapshot state, const CharacterMedia* media, const DrawBelow& draw) {
    settle_idle(state, media, draw);
    return state;
}

std::optional<core::PlaybackAsset> pick_action_media(const core::AppSnapshot& state, const CharacterMedia& media) {
    const auto& manifest = media.manifest;
    if (state.action_id) {
        if (auto action = pending_action_asset(manifest, *state.action_id)) return action;
    }
    const manifest::IdleMedia* idle = state.idle_id ? find_media_by_id(manifest.framings, *state.idle_id) : nullptr;
    if (!idle) idle = idle_at_index(manifest, 0);
    if (!idle) return std::nullopt;
    return core::PlaybackAsset{.id = idle->video.id, .kind = "idle", .url = idle->video.url, .repeat = true};
}

std::optional<core::PlaybackReply> reply_of_clip(const core::AppSnapshot& state) {
    const auto& stream = state.clip.stream;
    if (!stream || stream->starts_with("character/")) return std::nullopt;
    if (state.replyRequestId != state.clip.requestId) return std::nullopt;
    return core::PlaybackReply{.requestId = state.clip.requestId, .stream = *stream};
}

bool reply_claimable(const core::AppSnapshot& state, std::string_view request_id, std::string_view window) {
    const bool published = state.playback && state.playback->reply && state.playback->reply->requestId == request_id;
    return state.clip.requestId == request_id && published && window == "pet" && state.overlayVisible;
}

double claim_handover(ReplyHandover& handover, std::string_view request_id, std::string_view window) {
    if (handover.request_id != request_id) handover = ReplyHandover{std::string(request_id), std::nullopt, 0};
    handover.holder = std::string(window);
    return handover.position;
}

Result<double> checked_release_position(double position) {
    if (!std::isfinite(position) || position < 0) return fail(std::string(kInvalidPosition));
    // Negative zero passes the test above; it is stored as plain zero.
    return position == 0 ? 0.0 : position;
}

bool release_handover(ReplyHandover& handover, std::string_view request_id, std::string_view window,
                      double position) {
    if (handover.request_id != request_id || handover.holder != window) return false;
    handover.position = position;
    handover.holder.reset();
    return true;
}

}  // namespace tulv::characters::playback
