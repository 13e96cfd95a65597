// Warming the sealed cache with the current character's media in the
// background: the list of her media in the order the pet is likely to need
// them, the key that names one prefetch's work, the prefetch task and its
// start from the snapshot builder (one task per key; another key aborts the
// running task and starts its own).
//
// Each medium is tried once per prefetch: a failure is logged, and a refused
// medium (403, 404) is also noted as missing; a failed one is asked for again
// when the list or the revision changes, or by the clip resolution that
// needs it on screen.
//
// The pure parts on any thread; the task on the shared runtime.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/snapshot.h"
#include "base/async.h"
#include "characters/asset_download.h"
#include "characters/playback_state.h"

namespace tulv::characters {
struct Context;
}

namespace tulv::characters::prefetch {

struct Item {
    std::string id;
    std::string url;
    bool operator==(const Item&) const = default;
};

// The state's idle choice, the "double_click" reactions, every action, every
// reaction (triggers in name order), every idle, every framing's hub picture;
// ids in `left_out` and repeated ids are left out (the first stays).
std::vector<Item> prefetch_list(const core::AppSnapshot& state, const manifest::Manifest& manifest,
                                const std::set<std::string>& left_out);

// "<character>:<revision>:<id>,<id>,..." with the ids in byte order.
std::string prefetch_key(std::string_view character_id, std::uint64_t revision, const std::vector<Item>& list);

// Downloads the list one medium at a time, each once, and notes each medium
// that is in the cache in `cached_media`; `keep` (the media on screen)
// survives the prunes.
Task<void> prefetch_assets(characters::Context& ctx, std::string character_id, std::uint64_t revision, std::vector<Item> list,
                           KeepSet keep);

// The prefetch start of a publication of `state` while `media` belong to its
// character: her media less those already cached and those noted missing
// (each set only while it belongs to this character and revision). Nothing
// when the slot already holds the same key (running or finished) or its lock
// is unusable; as media land in the cache the key changes, and the next
// publication replaces the task by one for what is still cold.
void start_prefetch(characters::Context& ctx, const core::AppSnapshot& state, const playback::CharacterMedia& media);

}  // namespace tulv::characters::prefetch
