#include "game/snapshot_checks.h"

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tulv::game {
namespace {

using nlohmann::json;
using json_io::member;

bool text_equals(const json& value, std::string_view name, std::string_view want) {
    const std::string* at = json_io::text_member(value, name);
    return at && *at == want;
}

}  // namespace

std::optional<std::uint64_t> unsigned_member(const json& value, std::initializer_list<std::string_view> path) {
    const json* at = &value;
    for (const auto name : path) {
        at = member(*at, name);
        if (!at) return std::nullopt;
    }
    return non_negative_integer(*at);
}

std::optional<std::uint64_t> non_negative_integer(const json& value) {
    // A value parsed from text is unsigned when it is not negative; one built
    // in memory from a signed number is signed.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

Result<Verdict> judge_snapshot(const json* held, const json& incoming, std::string_view account_id,
                               std::string_view character_id) {
    if (!text_equals(incoming, "characterId", character_id) || !text_equals(incoming, "accountId", account_id) ||
        !unsigned_member(incoming, {"serverNow"}))
        return fail(std::string(kMismatched));
    const auto assets = unsigned_member(incoming, {"assetsRevision"});
    if (!assets) return fail(std::string(kNoAssetsRevision));
    const auto version = unsigned_member(incoming, {"companion", "version"});
    if (!version) return fail(std::string(kNoCompanionVersion));
    if (!held) return Verdict{};

    if (!text_equals(*held, "accountId", account_id)) return fail(std::string(kAccountChanged));
    const auto held_assets = unsigned_member(*held, {"assetsRevision"});
    const auto held_version = unsigned_member(*held, {"companion", "version"});
    if ((held_assets && *held_assets > *assets) || (held_version && *held_version > *version))
        return Verdict{.newer = false, .reload = false, .intimacy_changed = false};
    const auto level = unsigned_member(incoming, {"companion", "intimacy", "level"});
    const auto held_level = unsigned_member(*held, {"companion", "intimacy", "level"});
    const bool intimacy = level && held_level && *level != *held_level;
    return Verdict{.newer = true, .reload = intimacy || held_assets != assets, .intimacy_changed = intimacy};
}

}  // namespace tulv::game
