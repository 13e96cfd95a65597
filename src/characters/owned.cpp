#include "characters/owned.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tulv::characters::owned {
namespace {

using catalog::kProtocol;

// `metAt` taken out of the element: none when absent or null.
Result<std::optional<std::int64_t>> take_met_at(nlohmann::json& element) {
    const auto found = element.find("metAt");
    if (found == element.end()) return std::nullopt;
    std::optional<std::int64_t> met_at;
    if (found->is_number_unsigned()) {
        if (found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail("metAt out of range");
        met_at = static_cast<std::int64_t>(found->get<std::uint64_t>());
    } else if (found->is_number_integer()) {
        met_at = found->get<std::int64_t>();
    } else if (!found->is_null()) {
        return fail("metAt: expected an integer or null");
    }
    element.erase(found);
    return met_at;
}

}  // namespace

Result<std::vector<character_info::OwnedInfo>> read_owned(std::string_view bytes) {
    auto value = json_io::parse_strict(bytes);
    if (!value || !value->is_array()) return fail(std::string(kProtocol));
    std::vector<catalog::Entry> entries;
    std::vector<std::optional<std::int64_t>> met;
    for (nlohmann::json& element : *value) {
        if (!element.is_object()) return fail(std::string(kProtocol));
        auto met_at = take_met_at(element);
        auto entry = met_at ? catalog::read_entry(element) : std::unexpected(met_at.error());
        if (!entry) return fail(std::string(kProtocol));
        entries.push_back(std::move(*entry));
        met.push_back(*met_at);
    }
    auto checked = TRY(catalog::check_catalog(std::move(entries)));
    std::vector<character_info::OwnedInfo> out;
    out.reserve(checked.size());
    for (std::size_t i = 0; i < checked.size(); ++i)
        out.push_back({character_info::character_info(std::move(checked[i])), met[i]});
    return out;
}

}  // namespace tulv::characters::owned
