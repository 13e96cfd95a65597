#include "characters/prefetch.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <set>

#include "characters/context.h"
#include "core/core.h"
#include "characters/playback_state.h"
#include "base/guarded.h"
#include "base/runtime.h"
#include "characters/ambient.h"

namespace tulv::characters::prefetch {
namespace {

// Appends unless the id is left out or already listed.
struct ListBuilder {
    const std::set<std::string>& left_out;
    std::set<std::string, std::less<>> seen;
    std::vector<Item> list;

    template <class M>
    void add(const M& media) {
        if (left_out.contains(media.id) || !seen.insert(media.id).second) return;
        list.push_back({media.id, media.url});
    }
};

void log_prefetch_failure(characters::Context& ctx, const std::string& id, const AssetOutcome& outcome) {
    nlohmann::json data{{"error", ambient::outcome_error(outcome)}};
    if (!outcome && outcome.error().kind != AssetError::failed) data["status"] = refusal_status(outcome.error().kind);
    log::log_event(ctx.core.logger, log::LogModule::player, log::LogLevel::warn, "asset_prefetch_failed", id,
                   std::move(data));
}

// Notes a medium the cache holds; the record starts afresh for another
// character or revision.
void note_cached(playback::Sync& sync, const std::string& character_id, std::uint64_t revision,
                 const std::string& id) {
    auto cached = sync.cached_media.lock();
    if (!cached) return;
    if ((*cached)->character_id != character_id || (*cached)->revision != revision)
        **cached = {character_id, revision, {}};
    (*cached)->ids.insert(id);
}

// The ids of a record kept for `manifest`'s character and revision; none
// when it is another's or its lock is unusable.
template <class Record>
void add_ids_of(Guarded<Record>& slot, const manifest::Manifest& manifest, std::set<std::string>& into) {
    auto held = slot.lock();
    if (!held || (*held)->character_id != manifest.characterId || (*held)->revision != manifest.revision) return;
    into.insert((*held)->ids.begin(), (*held)->ids.end());
}

}  // namespace

std::vector<Item> prefetch_list(const core::AppSnapshot& state, const manifest::Manifest& manifest,
                                const std::set<std::string>& left_out) {
    ListBuilder out{left_out, {}, {}};
    if (state.idle_id) {
        if (const auto* idle = playback::find_media_by_id(manifest.framings, *state.idle_id)) out.add(idle->video);
    }
    if (const auto found = manifest.reactions.find("double_click"); found != manifest.reactions.end()) {
        for (const auto& clip : found->second) out.add(clip.media);
    }
    for (const auto& action : manifest.actions) out.add(action.media);
    for (const auto& [trigger, clips] : manifest.reactions) {
        for (const auto& clip : clips) out.add(clip.media);
    }
    for (const auto& framing : manifest.framings) {
        for (const auto& idle : framing.idles) out.add(idle.video);
    }
    for (const auto& framing : manifest.framings) out.add(framing.hub);
    return std::move(out.list);
}

std::string prefetch_key(std::string_view character_id, std::uint64_t revision, const std::vector<Item>& list) {
    // The same media in another order are the same prefetch: the key does
    // not restart a running one for a new order alone.
    std::vector<std::string_view> ids;
    ids.reserve(list.size());
    for (const auto& item : list) ids.push_back(item.id);
    std::ranges::sort(ids);
    std::string key = std::string(character_id) + ":" + std::to_string(revision) + ":";
    for (std::size_t i = 0; i < ids.size(); ++i) key.append(i ? "," : "").append(ids[i]);
    return key;
}

Task<void> prefetch_assets(characters::Context& ctx, std::string character_id, std::uint64_t revision, std::vector<Item> list,
                           KeepSet keep) {
    // One try each: a medium that failed is asked for again by the next list
    // or revision, or by whoever needs it on screen.
    for (auto& item : list) {
        auto outcome = co_await ambient::fetch_asset(ctx, item.id, item.url, keep);
        if (outcome) {
            note_cached(ctx.playback, character_id, revision, item.id);
            continue;
        }
        // Replaced by a newer list: its failure is the abort's, not the medium's.
        const bool aborted = co_await task_aborted();
        if (aborted) co_return;
        log_prefetch_failure(ctx, item.id, outcome);
        if (outcome.error().kind != AssetError::failed) ambient::note_missing_asset(ctx, character_id, revision, item.id);
    }
}

void start_prefetch(characters::Context& ctx, const core::AppSnapshot& state, const playback::CharacterMedia& media) {
    auto& sync = ctx.playback;
    const auto& manifest = media.manifest;
    // One lock at a time, each only for the copy.
    std::set<std::string> left_out;
    add_ids_of(sync.cached_media, manifest, left_out);
    add_ids_of(sync.missing, manifest, left_out);
    auto list = prefetch_list(state, manifest, left_out);
    std::string key = prefetch_key(manifest.characterId, manifest.revision, list);
    auto slot = sync.prefetch_task.lock();
    if (!slot) return;
    if (**slot && (**slot)->key == key) return;
    if (**slot) (**slot)->task.abort();
    auto task = ctx.spawn(prefetch_assets(ctx, manifest.characterId, manifest.revision, std::move(list),
                                          ambient::on_screen(state)),
                          "asset-prefetch");
    **slot = playback::TaskSlot{std::move(key), std::move(task)};
}

}  // namespace tulv::characters::prefetch
