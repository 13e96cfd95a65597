// Putting the account's character on screen and taking her off again.
// `show_character` gets her media (from her shown file when it is valid and
// her idle clip can be prepared, else from the service), holds them in
// `playback::Sync`, and publishes her in the companion state; a switch to
// another character first cancels the old one's replies. Every show claims a
// generation when it starts and only the show that started last may hold its
// media or publish: a slow show that is overtaken changes nothing.
// `mark_character_unavailable` takes the character on screen away when the
// service says she no longer exists.
//
// Tasks on the shared runtime; file reads on the blocking pool; window work
// carried to the main thread. Locks: the reply queue before the companion
// state; the media and the remembered idle are locked alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/snapshot.h"
#include "base/async.h"
#include "base/result.h"
#include "characters/playback_state.h"
#include "characters/replies.h"

namespace tulv::characters {
struct Context;
}

namespace tulv::characters::show {

inline constexpr std::string_view kStateUnreadable = "无法读取状态。";
inline constexpr std::string_view kMediaStateBroken = "素材状态异常。";
inline constexpr std::string_view kShowLabel = "待机";

// The media a shown file holds, for the character `character_id`; none for a
// file that does not parse or names another character.
std::optional<playback::CharacterMedia> read_shown(std::string_view text, std::string_view character_id);

// The character's shown file read and checked; none for an id that is not a
// service id, a missing or unreadable file, or one that `read_shown` refuses.
// Blocking.
std::optional<playback::CharacterMedia> read_cached_media(const std::filesystem::path& data_dir,
                                                          std::string_view character_id);

// The state whose idle is settled against `media`: the idle remembered from
// before an update restart when the media still have it, else the state's own
// idle is dropped and one of the media's idles is drawn.
core::AppSnapshot state_with_remembered_idle(std::optional<std::string> remembered, core::AppSnapshot state,
                                            const playback::CharacterMedia& media, const playback::DrawBelow& draw);

// Shows `character_id`; nothing also when a newer show overtook this one.
Task<Result<>> show_character(characters::Context& ctx, std::string character_id);

// Shows the verified account's current character unless it is `shown_id`;
// a failure becomes the companion state's `error`.
Task<void> show_account_character(characters::Context& ctx, std::optional<std::string> shown_id);

// Takes `character_id` off screen when she is the one shown: her replies
// are cancelled (`replies`: the caller holds the reply queue), the account forgets its
// choice and the state drops her; then the pet hides and the game window
// opens on "community", posted to the main thread (the caller holds the
// reply queue, which the main thread may want: it is not waited for, and a
// failure there is logged).
Result<> mark_character_unavailable(characters::Context& ctx, HeldReplies& replies,
                                    std::string_view character_id);

}  // namespace tulv::characters::show
