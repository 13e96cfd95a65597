#include "game/creation_media.h"

#include <nlohmann/json.hpp>

#include "game/creation_rows.h"
#include "account/profile_answers.h"
#include "base/ids.h"
#include "base/runtime.h"
#include "characters/ambient.h"
#include "characters/asset_download.h"
#include "characters/catalogue_refresh.h"
#include "characters/sealed_cache.h"
#include "core/core.h"
#include "core/state.h"
#include "game/context.h"
#include "game/creation_frame.h"
#include "shell/media_routes.h"

namespace tulv::game::creation {
namespace {

using characters::SealedKind;

// The media ids the pet shows or is about to show: no prune takes them.
characters::KeepSet shown_media(Context& ctx) {
    if (auto state = core::read_state(ctx.core)) return characters::ambient::on_screen(*state);
    return {};
}

Task<Result<std::string>> fetch(Context& ctx, std::string path, std::size_t limit) {
    co_return co_await characters::catalogue_refresh::get_character_resource(ctx.core.service(), std::move(path),
                                                                            limit);
}

// A picture view: a new sealed object each time, so two views of one
// picture never share a file that a prune of the other could take.
Task<Result<json>> seal_picture(Context& ctx, std::string bytes) {
    auto seal = [&cache = ctx.sealed_cache, base = ctx.media.media_stream_base(), bytes = std::move(bytes),
                 keep = shown_media(ctx)]() mutable { return store_picture_object(cache, base, std::move(bytes), keep); };
    auto stored = co_await blocking(ctx.runtime.blocking_executor(), std::move(seal));
    co_return json(CO_TRY(std::move(stored)));
}

// A clip kept under its service id among the downloaded media: stored once,
// and the folder pruned after it like every download (what the pet shows
// stays).
Task<Result<json>> cache_creation_media(Context& ctx, std::string id, std::string bytes) {
    auto store = [&cache = ctx.sealed_cache, id, bytes = std::move(bytes), keep = shown_media(ctx)]() mutable -> Result<> {
        if (characters::sealed_object_present(cache.data_dir(), SealedKind::objects, id)) return {};
        TRY(characters::seal_asset(cache, SealedKind::objects, id, std::move(bytes)));
        return characters::prune_asset_cache(cache, id, keep);
    };
    auto stored = co_await blocking(ctx.runtime.blocking_executor(), std::move(store));
    CO_TRY(std::move(stored));
    co_return json(characters::object_url(ctx.media.media_stream_base(), id));
}

Task<Result<json>> creation_image(Call call, std::string creation, std::string kind, std::optional<std::string> sheet,
                                  std::optional<bool> cutout) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    auto path = CO_TRY(picture_path(creation, kind, sheet, cutout.value_or(false)));
    auto& ctx = call.context<Context>();
    auto fetched = co_await fetch(ctx, std::move(path), kPictureLimit);
    auto bytes = CO_TRY(std::move(fetched));
    co_return co_await seal_picture(ctx, std::move(bytes));
}

Task<Result<json>> creation_reference_image(Call call, std::string creation, std::string file) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    CO_TRY(check_labelled_id(file, kReferenceLabel));
    auto& ctx = call.context<Context>();
    auto fetched = co_await fetch(ctx, "/api/creations/" + creation + "/references/" + file, kPictureLimit);
    auto bytes = CO_TRY(std::move(fetched));
    co_return co_await seal_picture(ctx, std::move(bytes));
}

// A clip of a creation's idle candidate or action, under that id: the id is
// checked before the creation.
Task<Result<json>> creation_clip(Call call, std::string creation, std::string id, std::string_view label,
                                 std::string_view part) {
    CO_TRY(check_labelled_id(id, label));
    CO_TRY(account::profile_saves::check_character_id(creation));
    auto& ctx = call.context<Context>();
    auto path = "/api/creations/" + creation + std::string(part) + id + "/media";
    auto fetched = co_await fetch(ctx, std::move(path), kClipLimit);
    auto bytes = CO_TRY(std::move(fetched));
    co_return co_await cache_creation_media(ctx, std::move(id), std::move(bytes));
}

Task<Result<json>> creation_idle_media(Call call, std::string creation, std::string candidate) {
    return creation_clip(std::move(call), std::move(creation), std::move(candidate), kIdleLabel, "/idles/");
}

Task<Result<json>> creation_action_media(Call call, std::string creation, std::string action) {
    return creation_clip(std::move(call), std::move(creation), std::move(action), kActionLabel, "/actions/");
}

Task<Result<json>> creation_voice_sample(Call call, std::string creation, std::string voice) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    auto& ctx = call.context<Context>();
    auto path = "/api/creations/" + creation + "/voice-sample";
    auto fetched = co_await ctx.voice_samples.fetch_voice_sample(std::move(path), std::move(creation), std::move(voice));
    co_return json(CO_TRY(std::move(fetched)));
}


// clang-format off
constexpr commands::CommandSpec kMediaRows[] = {
    as_task<&creation_image, Arg<"creation", Text>, Arg<"kind", Text>, Arg<"sheet", MaybeText>,
            Arg<"cutout", std::optional<bool>>>(
        "creation_image", Gate::signed_in_only, kStudio),
    as_task<&creation_reference_image, Arg<"creation", Text>, Arg<"file", Text>>(
        "creation_reference_image", Gate::signed_in_only, kStudio),
    as_task<&creation_idle_media, Arg<"creation", Text>, Arg<"candidate", Text>>(
        "creation_idle_media", Gate::signed_in_only, kStudio),
    as_task<&creation_action_media, Arg<"creation", Text>, Arg<"action", Text>>(
        "creation_action_media", Gate::signed_in_only, kStudio),
    as_task<&creation_voice_sample, Arg<"creation", Text>, Arg<"voice", Text>>(
        "creation_voice_sample", Gate::signed_in_only, kStudio),
};
// clang-format on

}  // namespace

Result<std::string> picture_path(std::string_view creation, std::string_view kind,
                                 const std::optional<std::string>& sheet, bool cutout) {
    const std::string root = "/api/creations/" + std::string(creation);
    if (!sheet) {
        if (kind != "hub") return fail(std::string(kBadPicture));
        return root + "/hub";
    }
    if (kind != "sheet" && kind != "look") return fail(std::string(kBadPicture));
    TRY(check_labelled_id(*sheet, kSheetLabel));
    return root + "/looks/" + *sheet + "/image" + (cutout ? "?kind=cutout" : "");
}

Result<std::string> store_picture_object(characters::SealedCache& cache, std::string_view stream_base,
                                         std::string bytes, const std::set<std::string, std::less<>>& keep) {
    const std::string id = new_uuid_v7_hex();
    TRY(characters::seal_asset(cache, SealedKind::characters, id, std::move(bytes)));
    TRY(characters::prune_character_media(cache, id, keep));
    return characters::object_url(stream_base, id);
}

std::span<const commands::CommandSpec> media_rows() { return kMediaRows; }

}  // namespace tulv::game::creation
