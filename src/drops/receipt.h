// A friend's delivery arriving over the LAN: the offer is let in only with
// the delivery token of its id, only as the service registered it (the same
// files with the same sizes, within the service's limits) and only while the
// data folder keeps room; its files arrive in a staging folder of their own
// under `work/inbox`, which becomes the delivery's inbox folder once every
// file is in, and the service is told that this device holds it.
//
// The layout of `work/inbox` and its two shared operations (`delivery_folder`,
// `discard_inbox_copy`) live here too. Runs on the shared runtime; file work
// goes to the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"
#include "base/result.h"
#include "drops/drop_service.h"
#include "drops/protocol.h"

namespace tulv::drops {

// At most this many files in one delivery taken here.
inline constexpr std::size_t kMaxInboxFiles = 2'000;

// `work/inbox/<id>.staging-<session>`.
std::filesystem::path delivery_staging_folder(const std::filesystem::path& inbox_root, std::string_view id,
                                              std::string_view session);

// Whether an inbox entry's name is a receive session's staging folder:
// a valid delivery id, ".staging-" and a session id.
bool is_staging_folder_name(std::string_view name);

// Removes the staging folders of `inbox_root` with their part files. Only at
// start, before the server listens: no receive session is open then, so each
// one is a receive the end of the process cut short, and no sender resumes
// it (a new offer opens a new session). Delivery folders and landings, which
// can still land, stay. Gives the first removal's error; a missing inbox is
// no error. Blocking.
Result<> remove_cut_short_stagings(const std::filesystem::path& inbox_root);

// HMAC-SHA-256 of the id under the pass phrase, 64 lower-case hex digits.
std::string delivery_token(std::string_view secret, std::string_view id);
bool delivery_token_matches(std::string_view id, std::string_view bearer, std::string_view secret);

// Whether the service's delivery list (`GET /api/friend-files`) registers
// the offer: its delivery among `incoming` with the same files (count, names
// and sizes, in order) and the offer within `limits` {maxBytes, maxCount}
// when they are given. 403 when it does not.
std::optional<unsigned> registered_refusal(const Offer& offer, const nlohmann::json& list);

// Why an offer with a delivery is not let in (no words: the sender hears
// only the status).
enum class StagingError {
    // The delivery id is not valid (400).
    bad_id,
    // The bearer is not the delivery's token (401).
    bad_token,
    // The service does not register the delivery as offered (403).
    unregistered,
    // The service's delivery list could not be had (503).
    no_service,
    // Too many files, too little room, or no staging folder (507).
    no_room,
};
// The status the receiver answers the prepare with for that failure.
unsigned staging_status(StagingError kind);

using Staged = KindedResult<DeliveryStaging, StagingError>;

// Prepare of an offer with a delivery: the staging of the new session `id`,
// or why not. An older session of the same delivery is cancelled and its
// staging folder discarded.
Task<Staged> stage_delivery(std::shared_ptr<DropHost> host, Offer offer, std::string bearer, std::string session_id);

// The upload that ended the last file of a friend delivery's session (already
// out of the table): 200, or 409 (a file failed), 507 (not committed to the
// inbox) or 502 (the service was not told).
Task<unsigned> complete_delivery(std::shared_ptr<DropHost> host, IncomingSession session);

}  // namespace tulv::drops
