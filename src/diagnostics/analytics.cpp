#include "diagnostics/analytics.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/utf8.h"

namespace tulv::diagnostics::analytics {
namespace {

bool param_key_ok(std::string_view key) {
    return !key.empty() && key.size() <= kMaxParamKeyBytes && ascii::only_alnum_or(key, "_");
}

bool param_value_ok(const nlohmann::json& value) {
    if (value.is_boolean() || value.is_number()) return true;
    return value.is_string() && utf8::length(value.get_ref<const std::string&>()) <= kMaxParamTextLength;
}

}  // namespace

Result<> check_page_event(std::string_view name, const nlohmann::json& params) {
    if (std::ranges::find(kPageEventNames, name) == std::end(kPageEventNames)) return fail(std::string(kUnknownEvent));
    const auto refuse = [] { return fail(std::string(kInvalidParams)); };
    if (!params.is_object() || params.size() > kMaxParams) return refuse();
    for (const auto& [key, value] : params.items())
        if (!param_key_ok(key) || !param_value_ok(value)) return refuse();
    if (params.contains("session_id") || params.contains("engagement_time_msec")) return refuse();
    return {};
}

void analytics_event(Context&, std::string_view, const nlohmann::json&) {}

}  // namespace tulv::diagnostics::analytics
