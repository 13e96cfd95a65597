#include "components/release.h"

#include <boost/url/parse.hpp>

#include "base/ascii.h"
#include "base/record_json.h"

namespace tulv::components {
namespace {

constexpr std::string_view kZipSuffix = ".zip";

void replace_once(std::string& text, std::string_view placeholder, std::string_view value) {
    if (const auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
}

// The next dotted part of `rest` without its leading zeros ("" for 0 or a
// missing part); `rest` moves past it and its dot.
std::string_view next_part(std::string_view& rest) {
    const auto dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    while (!part.empty() && part.front() == '0') part.remove_prefix(1);
    return part;
}

}  // namespace

// The release document. Its urgency is only the JSON value true: "true" as a
// text or a number is a document written carelessly, and forcing an update
// on it would shut the player's windows for nothing.
BOOST_DESCRIBE_STRUCT(Release, (), (version, url, signature, urgent))
constexpr record::Rules json_rules(const Release*) {
    return {.fields = {{{.member = "urgent", .absent = record::Absent::keeps_default, .lenient = true}}}};
}

std::string release_endpoint(std::string_view base_url, std::string_view device_id) {
    std::string out(base_url);
    out += "/api/desktop/releases/{{target}}-{{arch}}?device=";
    out += device_id;
    out += "&version={{current_version}}";
    return out;
}

std::string fill_release_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                                  std::string_view version) {
    std::string out(endpoint);
    replace_once(out, "{{target}}", target);
    replace_once(out, "{{arch}}", arch);
    replace_once(out, "{{current_version}}", version);
    return out;
}

bool valid_release_version(std::string_view version) {
    // Only digits and dots: a version names a folder beside `current`, so a
    // word ("current"), a path or a leading dot never passes.
    bool part_begun = false;
    for (const char c : version) {
        if (c == '.') {
            if (!part_begun) return false;
            part_begun = false;
        } else if (c >= '0' && c <= '9') {
            part_begun = true;
        } else {
            return false;
        }
    }
    return part_begun;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        const auto part_a = next_part(a);
        const auto part_b = next_part(b);
        // Parts compare as numbers of any length: without leading zeros the
        // longer is the larger, and equal lengths compare digit by digit.
        if (part_a.size() != part_b.size()) return part_a.size() <=> part_b.size();
        if (const auto order = part_a.compare(part_b); order != 0) return order <=> 0;
    }
    return std::strong_ordering::equal;
}

bool is_newer_version(std::string_view offered, std::string_view running) {
    if (!valid_release_version(offered)) return false;
    return compare_versions(offered, running) == std::strong_ordering::greater;
}

Result<std::optional<Release>> read_release_answer(unsigned status, std::string_view body) {
    if (status == 204) return std::optional<Release>();
    if (status != 200) return fail("检查更新失败（HTTP " + std::to_string(status) + "）。");
    auto release = record::read_json<Release>(body);
    if (!release) return fail(std::string(kBadReleaseDocument));
    return std::optional<Release>(std::move(*release));
}

std::optional<std::string> expected_release_digest(std::string_view url) {
    const auto parsed = boost::urls::parse_uri_reference(url);
    if (!parsed) return std::nullopt;
    const std::string_view path = parsed->encoded_path();
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.size() != 64 + kZipSuffix.size() || !last.ends_with(kZipSuffix)) return std::nullopt;
    const std::string_view hex = last.substr(0, 64);
    if (!ascii::is_hex_id(hex, 64, ascii::HexLetters::either_case)) return std::nullopt;
    return ascii::to_lower(hex);
}

}  // namespace tulv::components
