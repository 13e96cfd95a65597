// The development service's creation studio (`/api/creations`), each
// player's creations kept in the service's store (document "creations"):
// drafts saved, read, edited against their `revision` (409
// "revision_conflict" when `expectedRevision` is behind) and deleted; the
// making steps `hub` and `idle`, which answer "working" and move on at the
// next read of the creation (hub to "review" until judged, idle to "done"
// with two idle candidates); look sheets drawn two at a time and applied;
// the persona organized and a voice cloned as event streams (progress,
// result, "[DONE]"); a voice chosen and sampled; reference photos kept as
// sent; action files taken to a file and named by a `fileId`; actions
// added, edited and removed; idle and action clips and the pictures being
// small alpha-packed MP4s and PNGs the build makes with ffmpeg. A creation
// that is finished and listed is published: `dev_published_creations` gives
// it as an entry of the community square. Any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "dev_service.h"

namespace tulv::testing {

void add_creation_endpoints(DevService& service);

// The creations published by any player, oldest first, each as a square
// entry: {id, name, gender, age, description, personality, appearance,
// voice, owner (the player's account), hub (the path of its hub picture)}.
// For the square's endpoints, which list them beside the catalogue's.
nlohmann::json dev_published_creations(DevStore& store);

}  // namespace tulv::testing
