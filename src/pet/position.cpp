#include "pet/position.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/record_json.h"

namespace tulv::pet {
namespace {

using Json = nlohmann::json;

auto sort_key(const Display& d) {
    return std::tuple(d.x, d.y, d.width, d.height, std::bit_cast<std::uint64_t>(d.scale_factor));
}

bool display_before(const Display& a, const Display& b) {
    if (sort_key(a) != sort_key(b)) return sort_key(a) < sort_key(b);
    return a.name < b.name;  // an absent name orders first
}

template <class T>
std::optional<T> integer_field(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > std::uint64_t(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(v);
    }
    const auto v = it->get<std::int64_t>();
    if (v < std::int64_t(std::numeric_limits<T>::min()) || v > std::int64_t(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(v);
}

std::optional<Display> read_display(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    Display d;
    if (const auto name = value.find("name"); name != value.end() && !name->is_null()) {
        if (!name->is_string()) return std::nullopt;
        d.name = name->get<std::string>();
    }
    const auto x = integer_field<std::int32_t>(value, "x"), y = integer_field<std::int32_t>(value, "y");
    const auto w = integer_field<std::uint32_t>(value, "width"), h = integer_field<std::uint32_t>(value, "height");
    const auto scale = value.find("scale_factor");
    if (!x || !y || !w || !h || scale == value.end() || !scale->is_number()) return std::nullopt;
    d.x = *x, d.y = *y, d.width = *w, d.height = *h;
    d.scale_factor = scale->get<double>();
    // A number too large for a double has no spelling to write back.
    if (!std::isfinite(d.scale_factor)) return std::nullopt;
    return d;
}

}  // namespace

std::vector<Display> sort_displays(std::vector<Display> displays) {
    std::stable_sort(displays.begin(), displays.end(), display_before);
    return displays;
}

std::vector<Display> display_list(std::span<const shell::Monitor> monitors) {
    std::vector<Display> out;
    for (const auto& m : monitors)
        out.push_back({m.name.empty() ? std::nullopt : std::optional(m.name), m.position.x, m.position.y,
                       std::uint32_t(std::max(0, m.size.width)), std::uint32_t(std::max(0, m.size.height)), m.scale});
    return sort_displays(std::move(out));
}

bool same_displays(std::span<const Display> a, std::span<const Display> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Display& l, const Display& r) {
        return l.x == r.x && l.y == r.y && l.width == r.width && l.height == r.height &&
               l.scale_factor == r.scale_factor && l.name == r.name;
    });
}

std::string write_position(const SavedPosition& p) {
    return record::write_json(p, record::Writer::Style::pretty);
}

Result<SavedPosition> read_position(std::string_view text) {
    const auto malformed = [] { return fail(std::string(kPositionMalformed)); };
    auto parsed = json_io::parse_strict(text);
    if (!parsed || !parsed->is_object()) return malformed();
    const Json& root = *parsed;
    SavedPosition p;
    const auto right = integer_field<std::int32_t>(root, "right");
    const auto bottom = integer_field<std::int32_t>(root, "bottom");
    const auto displays = root.find("displays");
    if (!right || !bottom || displays == root.end() || !displays->is_array()) return malformed();
    p.right = *right, p.bottom = *bottom;
    for (const auto& value : *displays) {
        auto d = read_display(value);
        if (!d) return malformed();
        p.displays.push_back(std::move(*d));
    }
    if (const auto docked = root.find("docked"); docked != root.end()) {
        if (!docked->is_boolean()) return malformed();
        p.docked = docked->get<bool>();
    }
    return p;
}

}  // namespace tulv::pet
