#include "characters/show.h"

#include <chrono>
#include <optional>
#include <string>
#include <nlohmann/json.hpp>

#include "account/verified_account.h"
#include "characters/context.h"
#include "core/core.h"
#include "characters/playback_state.h"
#include "core/state.h"
#include "base/ids.h"
#include "base/record_json.h"
#include "base/read_file.h"
#include "base/runtime.h"
#include "characters/manifest.h"
#include "characters/ambient.h"
#include "characters/manifest_load.h"
#include "components/relaunch.h"
#include "log/logger.h"
#include "shell/loop.h"

namespace tulv::characters::show {
namespace {

using nlohmann::json;
using playback::CharacterMedia;
using MediaPtr = std::shared_ptr<const CharacterMedia>;

// One call's working record; it lives only while the call runs.
struct ShowRequest {
    std::string character_id;
    std::string request_id = new_request_id();
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::uint64_t generation = 0;
    bool switching = false;
    core::AppSnapshot working;
    std::optional<std::string> remembered_idle;
};

std::optional<std::string> take_remembered_idle(characters::Context& ctx) {
    auto* resumed = ctx.resumed.get();
    if (!resumed) return std::nullopt;
    auto pending = resumed->pending_idle.lock();
    if (!pending) return std::nullopt;
    return std::exchange(**pending, std::nullopt);
}

// The prepared ambient for `media`, or its text.
Task<Result<core::Playback>> prepare(characters::Context& ctx, const ShowRequest& request, MediaPtr media) {
    core::AppSnapshot state = state_with_remembered_idle(request.remembered_idle, request.working, *media,
                                                        ctx.playback.sources.draw);
    auto resolved = co_await ambient::resolve_ambient(ctx, std::move(state), std::move(media));
    if (!resolved) co_return fail(std::move(resolved.error().text));
    co_return std::move(*resolved);
}

// Holds the media only while this show is the newest: an overtaken slow show
// must not leave its character's idles and actions under a newer one's.
Result<> hold_media(characters::Context& ctx, std::uint64_t generation, MediaPtr media) {
    auto held = ctx.playback.media.lock();
    if (!held) return fail(std::string(kMediaStateBroken));
    if (ctx.core.show_generation.load() == generation) **held = std::move(media);
    return {};
}

void publish_shown(core::AppSnapshot& state, const ShowRequest& request, const core::Playback& playback) {
    if (request.switching) {
        state.action_id.reset();
        state.chat.dayContext.reset();
    }
    state.requestId = request.request_id;
    state.clip = core::Clip{request.request_id, std::nullopt, "character/" + request.character_id,
                           std::string(kShowLabel)};
    state.characterId = request.character_id;
    state.idle_id = playback.ambient.kind == "idle" ? std::optional<std::string>(playback.ambient.id) : std::nullopt;
    state.playback = playback;
    state.latencyMs.reset();
    state.error.reset();
}

Result<> cancel_replies(characters::Context& ctx, HeldReplies& replies) {
    TRY(replies.cancel());
    ctx.game_window.reset_game_connection();
    return {};
}

void log_shown(characters::Context& ctx, const ShowRequest& request, bool cached) {
    const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             request.started);
    log::log_event(ctx.core.logger, log::LogModule::player, log::LogLevel::info, "character_shown",
                   request.request_id,
                   json{{"switching", request.switching},
                        {"manifest", cached ? "cached" : "fetched"},
                        {"totalMs", total.count()}});
}

// Steps after the media are ready: hold them, then, while this show is still
// the newest, cancel the old character's replies and publish.
Result<> finish_show(characters::Context& ctx, const ShowRequest& request, MediaPtr media, const core::Playback& playback,
                     bool cached) {
    TRY(hold_media(ctx, request.generation, std::move(media)));
    const auto replies = ctx.reply_queue.hold_replies(true);
    if (ctx.core.show_generation.load() != request.generation) return {};
    if (request.switching) TRY(cancel_replies(ctx, *replies));
    auto published = core::change_state(ctx.core, [&](core::AppSnapshot& state) { publish_shown(state, request, playback); });
    if (!published) return fail(published.error());
    log_shown(ctx, request, cached);
    // Started before the queue is let go, as the last step of the show.
    if (cached) ctx.spawn(ambient::manifest_reload_task(ctx, 0, true), "manifest-reload");
    return {};
}

// The shown character's file: every key present, the locale null or a text;
// the parts go on to the readers of the manifest and the configuration.
struct ShownFile {
    json manifest;
    json reply_linger;
    std::optional<std::string> locale;
    json reaction_cooldown;
    json reaction_effects;
};
BOOST_DESCRIBE_STRUCT(ShownFile, (), (manifest, reply_linger, locale, reaction_cooldown, reaction_effects))
constexpr record::Rules json_rules(const ShownFile*) {
    return {.fields = {{{.member = "locale", .absent = record::Absent::required}}}};
}

}  // namespace

std::optional<CharacterMedia> read_shown(std::string_view text, std::string_view character_id) {
    const auto parsed = record::read_json<nlohmann::json>(text, record::RepeatedKeys::later_wins);
    if (!parsed) {
        log::log_unreadable_json("shown_character", parsed.error());
        return std::nullopt;
    }
    const auto file = record::read_value<ShownFile>(*parsed);
    if (!file) return std::nullopt;
    auto manifest = manifest::read_manifest(file->manifest.dump());
    // The file keeps the configuration's three parts under names of its own;
    // the configuration's reader checks them as it checks the service's.
    const json config = {{"replyLinger", file->reply_linger},
                         {"reactionCooldown", file->reaction_cooldown},
                         {"reactionEffects", file->reaction_effects}};
    auto player = manifest::read_player_config(config.dump());
    if (!manifest || !player || manifest->characterId != character_id) return std::nullopt;
    return CharacterMedia{
        .manifest = std::move(*manifest),
        .locale = file->locale,
        .reaction_cooldown = std::move(player->reactionCooldown),
        .reaction_effects = std::move(player->reactionEffects),
        .reply_linger = player->replyLinger,
    };
}

std::optional<CharacterMedia> read_cached_media(const std::filesystem::path& data_dir,
                                                std::string_view character_id) {
    const auto path = playback::shown_path(data_dir, character_id);
    if (!path) return std::nullopt;
    auto text = read_file(*path);
    if (!text) return std::nullopt;
    return read_shown(*text, character_id);
}

core::AppSnapshot state_with_remembered_idle(std::optional<std::string> remembered, core::AppSnapshot state,
                                            const CharacterMedia& media, const playback::DrawBelow& draw) {
    const bool known = remembered && playback::find_media_by_id(media.manifest.framings, *remembered);
    state.idle_id = known ? std::move(remembered) : std::nullopt;
    return playback::state_with_idle(std::move(state), &media, draw);
}

Task<Result<>> show_character(characters::Context& ctx, std::string character_id) {
    ShowRequest request;
    request.character_id = std::move(character_id);
    request.generation = ++ctx.core.show_generation;
    {
        auto state = ctx.core.state.lock();
        if (!state) co_return fail(std::string(kStateUnreadable));
        request.working = **state;
    }
    request.switching = request.working.characterId != request.character_id;
    if (request.switching) {
        request.working.idle_id.reset();
        request.working.action_id.reset();
    }
    request.working.characterId = request.character_id;
    request.remembered_idle = take_remembered_idle(ctx);

    auto read = [data_dir = ctx.core.data_dir, id = request.character_id] { return read_cached_media(data_dir, id); };
    auto cached = co_await blocking(ctx.runtime.blocking_executor(), std::move(read));
    if (cached) {
        MediaPtr media = std::make_shared<const CharacterMedia>(std::move(*cached));
        auto prepared = co_await prepare(ctx, request, media);
        // A cached copy whose idle cannot be prepared is dropped quietly:
        // the service's copy may well have it.
        if (prepared) co_return finish_show(ctx, request, std::move(media), *prepared, true);
    }
    auto loaded = co_await load_manifest(ctx, request.character_id);
    if (!loaded) co_return fail(loaded.error());
    MediaPtr media = std::make_shared<const CharacterMedia>(std::move(*loaded));
    auto prepared = co_await prepare(ctx, request, media);
    if (!prepared) co_return fail(prepared.error());
    co_return finish_show(ctx, request, std::move(media), *prepared, false);
}

Task<void> show_account_character(characters::Context& ctx, std::optional<std::string> shown_id) {
    auto account = account::verified_profile(ctx.core.account);
    if (!account || !account->current_character_id || account->current_character_id == shown_id) co_return;
    auto shown = co_await show_character(ctx, *account->current_character_id);
    if (shown) co_return;
    (void)core::change_state(ctx.core, [&shown](core::AppSnapshot& state) { state.error = shown.error(); });
}

Result<> mark_character_unavailable(characters::Context& ctx, HeldReplies& replies,
                                    std::string_view character_id) {
    {
        auto state = ctx.core.state.lock();
        if (!state) return fail(std::string(kStateUnreadable));
        if ((*state)->characterId != character_id) return {};
    }
    ++ctx.core.show_generation;
    TRY(cancel_replies(ctx, replies));
    if (auto account = ctx.core.account.slot.lock(); account && **account) (**account)->current_character_id.reset();
    auto cleared = core::change_state(ctx.core, [](core::AppSnapshot& state) {
        state.characterId.reset();
        state.playback.reset();
        state.idle_id.reset();
        state.action_id.reset();
        state.chat.dayContext.reset();
        state.error.reset();
        state.chat.busy = false;
    });
    if (!cleared) return fail(cleared.error());
    log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::warn, "character_unavailable",
                   std::nullopt, json{{"characterId", character_id}});
    ctx.shell.loop.post_to_main([&ctx] {
        if (auto hidden = ctx.neighbours.set_overlay_visible(false); !hidden)
            log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::error, "pet_hide_failed",
                           std::nullopt, json{{"error", hidden.error()}});
        if (auto opened = ctx.game_window.open_game_window("community"); !opened)
            log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::error, "game_window_failed",
                           std::nullopt, json{{"error", opened.error()}});
    });
    return {};
}

}  // namespace tulv::characters::show
