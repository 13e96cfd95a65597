#include "voice/permission_record.h"

namespace tulv::voice {

void PermissionRecord::set_card(PermissionKind kind, std::string text) {
    auto cards = m_cards.lock_ignoring_poison();
    (*cards)[kind] = std::move(text);
}

std::optional<std::string> PermissionRecord::remove_card(PermissionKind kind) {
    auto cards = m_cards.lock_ignoring_poison();
    auto found = cards->find(kind);
    if (found == cards->end()) return std::nullopt;
    std::string text = std::move(found->second);
    cards->erase(found);
    return text;
}

std::vector<std::pair<PermissionKind, std::string>> PermissionRecord::cards() {
    auto cards = m_cards.lock_ignoring_poison();
    return {cards->begin(), cards->end()};
}

std::size_t PermissionRecord::open_card_count() { return m_cards.lock_ignoring_poison()->size(); }

std::optional<PermissionState> PermissionRecord::record_watched_kind(PermissionKind kind, PermissionState state) {
    auto watched = m_watched.lock_ignoring_poison();
    auto [entry, added] = watched->try_emplace(kind, state);
    if (added) return std::nullopt;
    return std::exchange(entry->second, state);
}

std::optional<PermissionState> PermissionRecord::downloads_probe() { return *m_downloads_probe.lock_ignoring_poison(); }

void PermissionRecord::set_downloads_probe(PermissionState state) { *m_downloads_probe.lock_ignoring_poison() = state; }

bool PermissionRecord::note_announced(const std::vector<Item>& states) {
    auto announced = m_announced.lock_ignoring_poison();
    if (*announced == states) return false;
    *announced = states;
    return true;
}

}  // namespace tulv::voice
