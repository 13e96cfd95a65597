#include "voice/permission_kinds.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace tulv::voice {

using nlohmann::json;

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
    json list = json::array();
    for (const auto& item : items) {
        json entry = json::object();
        entry["kind"] = permission_kind_name(item.kind);
        entry["state"] = permission_state_name(item.state);
        list.push_back(std::move(entry));
    }
    return list.dump();
}

json write_permission_card(PermissionKind kind, std::string_view text) {
    return json{{"kind", permission_kind_name(kind)}, {"state", text}};
}

}  // namespace tulv::voice
