#include "voice/permission_kinds.h"

#include <fmt/format.h>

#include "base/record_json.h"

namespace tulv::voice {

std::string_view permission_kind_name(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::downloads: return "downloads";
        case PermissionKind::screen: return "screen";
        case PermissionKind::microphone: return "microphone";
        case PermissionKind::notifications: return "notifications";
    }
    return "";
}

std::string_view permission_state_name(PermissionState state) {
    switch (state) {
        case PermissionState::granted: return "granted";
        case PermissionState::denied: return "denied";
        case PermissionState::notAsked: return "notAsked";
        case PermissionState::unknown: return "unknown";
    }
    return "";
}

Result<PermissionKind> parse_permission_kind(std::string_view name) {
    for (const auto kind : kPermissionKinds)
        if (permission_kind_name(kind) == name) return kind;
    return fail(fmt::format("unknown variant `{}`, expected one of `downloads`, `screen`, `microphone`, "
                            "`notifications`",
                            name));
}

std::string write_permission_items(std::span<const Item> items) {
    return record::write_json(std::vector<Item>(items.begin(), items.end()));
}

std::string write_permission_card(const Card& card) { return record::write_json(card); }

std::string write_permission_cards(std::span<const Card> cards) {
    return record::write_json(std::vector<Card>(cards.begin(), cards.end()));
}

}  // namespace tulv::voice
