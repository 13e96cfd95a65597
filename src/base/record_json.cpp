#include "base/record_json.h"

namespace tulv::record {

std::string Context::path() const {
    std::vector<std::string_view> names;
    for (const Context* at = this; at; at = at->m_parent)
        if (!at->m_name.empty()) names.push_back(at->m_name);
    std::string out;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!out.empty()) out += '.';
        out += *name;
    }
    return out;
}

std::unexpected<std::string> Context::wrong(std::string_view expected) const {
    const std::string what = m_describe ? m_describe() : std::string(expected);
    const std::string where = path();
    return fail(where.empty() ? "expected " + what : where + ": expected " + what);
}

std::unexpected<std::string> Context::missing(std::string_view name) const {
    return fail(field(name).path() + ": missing");
}

Result<> Codec<bool>::read(const Json& value, bool& out, const Context& context) {
    if (!value.is_boolean()) return context.wrong(expected());
    out = value.get<bool>();
    return {};
}

Result<> Codec<std::string>::read(const Json& value, std::string& out, const Context& context) {
    if (!value.is_string()) return context.wrong(expected());
    out = value.get_ref<const std::string&>();
    return {};
}

Result<> Codec<double>::read(const Json& value, double& out, const Context& context) {
    if (!value.is_number()) return context.wrong(expected());
    out = value.get<double>();
    return {};
}

namespace detail {

Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, const Context& context) {
    std::optional<std::uint64_t> number;
    if (value.is_number_unsigned()) {
        number = value.get<std::uint64_t>();
    } else if (context.integers() == Integers::any_form && value.is_number_integer() &&
               value.get<std::int64_t>() >= 0) {
        number = static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    if (!number || *number > max) return context.wrong(unsigned_expected(max));
    return *number;
}

std::string unsigned_expected(std::uint64_t max) {
    if (max == std::numeric_limits<std::uint64_t>::max()) return "an unsigned integer";
    return "an integer from 0 to " + std::to_string(max);
}

Result<std::int64_t> read_signed(const Json& value, std::int64_t min, std::int64_t max, const Context& context) {
    std::optional<std::int64_t> number;
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            number = static_cast<std::int64_t>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        number = value.get<std::int64_t>();
    }
    if (!number || *number < min || *number > max) return context.wrong(signed_expected(min, max));
    return *number;
}

std::string signed_expected(std::int64_t min, std::int64_t max) {
    if (min == std::numeric_limits<std::int64_t>::min() && max == std::numeric_limits<std::int64_t>::max())
        return "a signed 64-bit integer";
    return "an integer from " + std::to_string(min) + " to " + std::to_string(max);
}

std::optional<std::string_view> enum_text(const Json& value, bool unit_object) {
    if (value.is_string()) return std::string_view(value.get_ref<const std::string&>());
    if (unit_object && value.is_object() && value.size() == 1 && value.begin().value().is_null())
        return std::string_view(value.begin().key());
    return std::nullopt;
}

}  // namespace detail
}  // namespace tulv::record
