#include "components/manifest.h"

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/json.h"
#include "base/record_json.h"
#include "components/texts.h"
#include "net/redirect.h"

namespace tulv::components {

BOOST_DESCRIBE_STRUCT(ComponentSpec, (), (version, url, sha256, size, signature))
constexpr record::Rules json_rules(const ComponentSpec*) { return {.array_form = true, .array_may_end_early = true}; }

namespace {

using json = nlohmann::json;

// One published entry by the reading rules: an object, or the array of its
// values in field order; the signature may be missing (the install refuses it
// later, with the signature's own sentence).
Result<ComponentSpec> read_spec(const json& value) {
    if (value.is_array() && value.size() != 4 && value.size() != 5) return fail(std::string(kManifestInvalid));
    auto spec = record::read_value<ComponentSpec>(value);
    if (!spec) return fail(std::string(kManifestInvalid));
    return spec;
}

}  // namespace

std::string not_published_text(ComponentKind kind) {
    return "服务端未发布 " + std::string(kind_name(kind)) + " 组件。";
}

bool spec_follows_rules(const ComponentSpec& spec) {
    return net::is_allowed_asset_url(spec.url) && ascii::is_hex_id(spec.sha256, 64) &&
           spec.size >= 1 && spec.size <= kMaxArchiveSize;
}

Result<ComponentSpec> manifest_entry(std::string_view body, ComponentKind kind) {
    auto parsed = json_io::parse_strict(body);
    if (!parsed || !parsed->is_object()) return fail(std::string(kManifestInvalid));
    std::optional<ComponentSpec> wanted;
    // Both entries are read: a body with a broken entry of either kind is no
    // manifest at all.
    for (const auto each : kComponentKinds) {
        const auto it = parsed->find(kind_name(each));
        if (it == parsed->end() || it->is_null()) continue;
        auto spec = read_spec(*it);
        if (!spec) return std::unexpected(std::move(spec).error());
        if (each == kind) wanted = std::move(*spec);
    }
    if (!wanted) return fail(not_published_text(kind));
    if (!spec_follows_rules(*wanted)) return fail(std::string(kManifestRuleBroken));
    return std::move(*wanted);
}

std::string manifest_url(std::string_view base_url) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    return std::string(base_url) + std::string(kManifestPath);
}

}  // namespace tulv::components
