// The pictures and clips of a creation brought onto the desktop for the
// studio's pages: the hub picture, a look sheet's picture (or its cut-out)
// and a reference photo are fetched with the bearer token and sealed under a
// new id in the characters part of the sealed cache, each view a new object;
// an idle candidate's or an action's clip is sealed under its own id in the
// downloaded-media part, once. The page gets the object's `stream` address.
// And a creation's voice sample, through the profile page's sample fetch.
// Runs on the shared runtime; sealing on the blocking pool.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "base/async.h"
#include "base/result.h"
#include "commands/forward.h"

namespace tulv::characters {
class SealedCache;
}

namespace tulv::game::creation {

inline constexpr std::size_t kPictureLimit = 16'777'216;
inline constexpr std::size_t kClipLimit = 134'217'728;

// The creation picture to fetch: "hub" without a sheet, "sheet" or "look"
// with one (the cut-out when asked); else "要看的图无效。", then the sheet's
// id check. The path after the base URL.
Result<std::string> picture_path(std::string_view creation, std::string_view kind,
                                 const std::optional<std::string>& sheet, bool cutout);

// Seals the bytes under a new id in the characters part and gives the
// object's address; the seal's text on failure. Every view adds a file, so
// the part is pruned after it by size, oldest first, never what `keep`
// names (what the pet shows). Blocking.
Result<std::string> store_picture_object(characters::SealedCache& cache, std::string_view stream_base,
                                         std::string bytes, const std::set<std::string, std::less<>>& keep);

std::span<const commands::CommandSpec> media_rows();

}  // namespace tulv::game::creation
