#include "friends/delivery_records.h"

#include "drops/drops_api.h"

namespace tulv::friends {
namespace {

constexpr std::size_t kTokenBytes = 64;

std::unexpected<std::string> protocol_error() { return std::unexpected(std::string(drops::kProtocolError)); }

// The member `key` of an object, or the element `index` of the array form;
// nullptr when neither holds it.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key, std::size_t index) {
    if (value.is_object()) {
        const auto it = value.find(key);
        return it == value.end() ? nullptr : &*it;
    }
    if (value.is_array() && index < value.size()) return &value[index];
    return nullptr;
}

// An object with these keys, or an array of exactly this many values.
bool record_shape(const nlohmann::json& value, std::size_t fields) {
    return value.is_object() || (value.is_array() && value.size() == fields);
}

const std::string* text(const nlohmann::json* value) {
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

Result<Target> read_target(const nlohmann::json& value) {
    if (!record_shape(value, 2)) return protocol_error();
    const auto* url = text(member(value, "url", 0));
    if (!url) return protocol_error();
    Target target{*url, {}};
    const auto* headers = member(value, "headers", 1);
    if (!headers || headers->is_null()) return target;
    if (!headers->is_object()) return protocol_error();
    for (const auto& [name, header] : headers->items()) {
        if (!header.is_string()) return protocol_error();
        target.headers[name] = header.get<std::string>();
    }
    return target;
}

}  // namespace

Result<Created> read_created(const nlohmann::json& answer) {
    if (!record_shape(answer, 4)) return protocol_error();
    const auto* id = text(member(answer, "id", 0));
    const auto* token = text(member(answer, "token", 1));
    const auto* devices = member(answer, "devices", 2);
    const auto* friend_info = member(answer, "friend", 3);
    if (!id || !token || !friend_info || !drops::valid_id(*id) || token->size() != kTokenBytes)
        return protocol_error();
    Created created{*id, *token, {}, *friend_info};
    if (!devices || devices->is_null()) return created;
    if (!devices->is_array()) return protocol_error();
    for (const auto& device : *devices) {
        auto peer = drops::read_peer(device);
        if (!peer) return protocol_error();
        created.devices.push_back(std::move(*peer));
    }
    return created;
}

Result<std::vector<Target>> read_uploads(const nlohmann::json& answer, std::size_t files) {
    const auto* uploads = answer.is_object() ? member(answer, "uploads", 0) : nullptr;
    if (!uploads || !uploads->is_array() || uploads->size() != files) return protocol_error();
    std::vector<Target> targets;
    for (const auto& entry : *uploads) targets.push_back(TRY(read_target(entry)));
    return targets;
}

std::vector<Download> read_downloads(const nlohmann::json& answer) {
    const auto* list = answer.is_object() ? member(answer, "downloads", 0) : nullptr;
    if (!list || !list->is_array()) return {};
    std::vector<Download> downloads;
    for (const auto& value : *list) {
        const auto* name = value.is_object() ? text(member(value, "name", 0)) : nullptr;
        const auto* url = value.is_object() ? text(member(value, "url", 0)) : nullptr;
        const auto size = value.is_object() ? value.find("size") : value.end();
        if (!name || !url || size == value.end() || !size->is_number_unsigned()) return {};
        downloads.push_back({*name, *url, size->get<std::uint64_t>()});
    }
    return downloads;
}

}  // namespace tulv::friends
