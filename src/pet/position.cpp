#include "pet/position.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/record_json.h"

namespace tulv::pet {
namespace {

auto sort_key(const Display& d) {
    return std::tuple(d.x, d.y, d.width, d.height, std::bit_cast<std::uint64_t>(d.scale_factor));
}

bool display_before(const Display& a, const Display& b) {
    if (sort_key(a) != sort_key(b)) return sort_key(a) < sort_key(b);
    return a.name < b.name;  // an absent name orders first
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
    const auto parsed = json_io::parse_strict(text);
    if (!parsed) return malformed();
    // Integers in range pass in any written form ("-0" is a width of 0);
    // fractions do not.
    auto position = record::read_value<SavedPosition>(*parsed, record::Integers::any_form);
    if (!position) return malformed();
    // A number too large for a double has no spelling to write back.
    for (const auto& d : position->displays)
        if (!std::isfinite(d.scale_factor)) return malformed();
    return position;
}

}  // namespace tulv::pet
