// The development service's creation studio (`/api/creations`), each
// player's creations kept in the service's store (document "creations") as
// the records the studio's pages read (`registered`, `hasHub`, `steps` as
// {step, state}, `sheets`, `idles`, `pendingIdles`, `profile`, `ready`...):
// drafts saved, read, edited against their `revision` (409
// "revision_conflict" when `expectedRevision` is behind) and deleted. Work
// that was asked moves on at the next read of the creation: a look sheet
// drawn "generating" becomes "ready", a pending idle becomes an idle
// candidate, an action "working" becomes "done", a hub step "working" waits
// for judgement in "review". Applying a ready sheet registers the
// character with its hub; the persona is organized and a voice cloned as
// event streams (progress, the creation as result, "[DONE]"); a voice is
// chosen among `voices` and sampled; reference photos are kept as sent;
// the menu's actions hold the places 0, 1, ... (a move shifts the others,
// reactions have none); action files are taken to a file and named by a
// `fileId`. Finishing needs
// a name, the hub, the persona with its base outfit and an idle (the
// service's refusal code names the first missing); it publishes, and
// `listing` puts a published creation on the square. Idle and action clips
// and the pictures are small alpha-packed MP4s and PNGs the build makes with
// ffmpeg. Any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev_service.h"

namespace tulv::testing {

void add_creation_endpoints(DevService& service);

// The creations published by any player, oldest first, each as a square
// entry: {id, name, gender, age, description, about, personality, firstMes,
// voice, creator, chatting, pictureUrl (its hub on the media host), idle,
// owner (the player's account)}.
// For the square's endpoints, which list them beside the catalogue's: the
// listed ones, and with an `owner` that player's unlisted ones too (her
// own finished creation is hers to choose and withdraw).
nlohmann::json dev_published_creations(DevStore& store, std::string_view owner = {});

// A creation's record as the service keeps it, whoever made it, or null:
// beside the studio's fields `referenceBytes` (the size of each reference
// photo by its id) and `clonedFrom` ({type, bytes} of the clone's upload).
nlohmann::json dev_creation(DevStore& store, std::string_view id);

// A published creation as the program plays her once chosen: her media
// manifest (one framing, her hub and one idle clip on the media host under
// `media_url`), none when no player published `id`.
std::optional<nlohmann::json> dev_creation_manifest(DevStore& store, std::string_view id, const std::string& media_url);
// The voice ids a creation may take.
std::vector<std::string> dev_creation_voices();
// A square entry of `dev_published_creations` as a catalogue entry.
nlohmann::json dev_creation_catalogue_entry(const nlohmann::json& published, const std::string& media_url);

}  // namespace tulv::testing
