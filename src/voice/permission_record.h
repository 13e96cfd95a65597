// The permission record: the open permission cards of the pet window (at
// most one per kind), the kinds a feature needed and found missing, the
// cached Downloads probe and the states last announced to the pages. One
// record per application, empty at start-up; nothing of it is kept across
// runs.
//
// Any thread. Each field has a lock of its own, held for one map operation
// or one walk, never two at a time and never while an event is sent. A lock
// a failing holder left poisoned is used as it is: none of these values can
// be left half-changed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "voice/permission_kinds.h"

namespace tulv::voice {

class PermissionRecord {
public:
    // Sets the card of the kind to `text`, replacing an earlier one.
    void set_card(PermissionKind kind, std::string text);
    // The removed card's text; none when the kind had no card.
    std::optional<std::string> remove_card(PermissionKind kind);
    // The open cards, in the map's order.
    std::vector<std::pair<PermissionKind, std::string>> cards();
    std::size_t open_card_count();

    // Stores the state under the kind; the state recorded before, if any.
    std::optional<PermissionState> record_watched_kind(PermissionKind kind, PermissionState state);

    std::optional<PermissionState> downloads_probe();
    void set_downloads_probe(PermissionState state);

    // Takes `states` as the states the pages know; true when they differ
    // from the ones announced before (before any: always).
    bool note_announced(const std::vector<Item>& states);

private:
    Guarded<std::unordered_map<PermissionKind, PermissionState>> m_watched;
    Guarded<std::unordered_map<PermissionKind, std::string>> m_cards;
    // Empty until a feature probes the folder.
    Guarded<std::optional<PermissionState>> m_downloads_probe;
    Guarded<std::optional<std::vector<Item>>> m_announced;
};

}  // namespace tulv::voice
