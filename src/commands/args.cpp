#include "commands/args.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/json.h"

namespace tulv::commands {
namespace {

using nlohmann::json;

// How a value that has the wrong type is described in the reason.
std::string describe(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case json::value_t::number_float: return fmt::format("floating point `{}`", json_io::format_double(value.get<double>()));
        case json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            // A long text adds nothing to the reason but length.
            std::string shown = text.size() > 64 ? fmt::format("{}…", std::string_view(text).substr(0, 64)) : text;
            return fmt::format("string {}", json(shown).dump(-1, ' ', false, json::error_handler_t::replace));
        }
        case json::value_t::array: return "a sequence";
        case json::value_t::object: return "a map";
        default: return "a value";
    }
}

std::string wrong_type(const json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

// The value under `key`, or the whole invalid-args text.
Result<const json*> lookup(const Payload& p, std::string_view command, std::string_view key) {
    if (p.kind() == shell::BodyKind::bytes)
        return fail(invalid_args(
            key, command,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key)));
    const json* object = p.object();
    if (!object) return fail(invalid_args(key, command, p.problem()));
    auto it = object->find(key);
    if (it == object->end())
        return fail(invalid_args(key, command, fmt::format("command {} missing required key {}", command, key)));
    return &*it;
}

template <class T>
Result<T> read_unsigned(const Payload& p, std::string_view command, std::string_view key, std::string_view name) {
    const json* value = TRY(lookup(p, command, key));
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
        return fail(invalid_args(key, command, fmt::format("invalid value: integer `{}`, expected {}", n, name)));
    }
    if (value->is_number_integer())
        return fail(invalid_args(
            key, command, fmt::format("invalid value: integer `{}`, expected {}", value->get<std::int64_t>(), name)));
    return fail(invalid_args(key, command, wrong_type(*value, name)));
}

}  // namespace

Result<std::size_t> read_variant_name(const Payload& p, std::string_view command, std::string_view key,
                                      std::span<const std::string_view> names) {
    const json* value = TRY(lookup(p, command, key));
    const std::string* name = nullptr;
    if (value->is_string()) {
        name = &value->get_ref<const std::string&>();
    } else if (value->is_object() && value->size() == 1 && value->begin().value().is_null()) {
        name = &value->begin().key();
    }
    std::string expected = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
    if (!name) return fail(invalid_args(key, command, wrong_type(*value, "a string " + expected)));
    for (std::size_t i = 0; i < names.size(); ++i)
        if (*name == names[i]) return i;
    return fail(invalid_args(key, command, fmt::format("unknown variant `{}`, expected {}", *name, expected)));
}

Payload::Payload(shell::BodyKind kind, std::string body) : m_kind(kind), m_body(std::move(body)) {
    if (m_kind != shell::BodyKind::json) return;
    // A page that sends no body means "no arguments".
    std::string_view text = m_body;
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) text = "{}";
    auto parsed = json_io::parse_strict(text);
    if (!parsed) {
        m_problem = "the IPC payload is not valid JSON: " + parsed.error();
    } else if (!parsed->is_object()) {
        m_problem = "the IPC payload is not a JSON object";
    } else {
        m_object = std::make_unique<json>(std::move(*parsed));
    }
}

Payload::~Payload() = default;
Payload::Payload(Payload&&) noexcept = default;
Payload& Payload::operator=(Payload&&) noexcept = default;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

bool argument_absent(const Payload& p, std::string_view key) {
    const json* object = p.object();
    if (!object) return false;
    auto it = object->find(key);
    return it == object->end() || it->is_null();
}

Result<std::string> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                  std::type_identity<std::string>) {
    const json* value = TRY(lookup(p, command, key));
    if (!value->is_string()) return fail(invalid_args(key, command, wrong_type(*value, "a string")));
    return value->get<std::string>();
}

Result<bool> read_argument(const Payload& p, std::string_view command, std::string_view key,
                           std::type_identity<bool>) {
    const json* value = TRY(lookup(p, command, key));
    if (!value->is_boolean()) return fail(invalid_args(key, command, wrong_type(*value, "a boolean")));
    return value->get<bool>();
}

Result<double> read_argument(const Payload& p, std::string_view command, std::string_view key,
                             std::type_identity<double>) {
    const json* value = TRY(lookup(p, command, key));
    if (!value->is_number()) return fail(invalid_args(key, command, wrong_type(*value, "f64")));
    return value->get<double>();
}

Result<std::uint8_t> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                   std::type_identity<std::uint8_t>) {
    return read_unsigned<std::uint8_t>(p, command, key, "u8");
}

Result<std::uint32_t> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                    std::type_identity<std::uint32_t>) {
    return read_unsigned<std::uint32_t>(p, command, key, "u32");
}

Result<std::uint64_t> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                    std::type_identity<std::uint64_t>) {
    return read_unsigned<std::uint64_t>(p, command, key, "u64");
}

Result<json> read_argument(const Payload& p, std::string_view command, std::string_view key,
                           std::type_identity<json>) {
    const json* value = TRY(lookup(p, command, key));
    return *value;
}

Result<JsonObject> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                 std::type_identity<JsonObject>) {
    const json* value = TRY(lookup(p, command, key));
    if (!value->is_object()) return fail(invalid_args(key, command, wrong_type(*value, "a map")));
    return JsonObject{std::make_shared<const json>(*value)};
}

Result<std::vector<std::string>> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                               std::type_identity<std::vector<std::string>>) {
    const json* value = TRY(lookup(p, command, key));
    if (!value->is_array()) return fail(invalid_args(key, command, wrong_type(*value, "a sequence")));
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const auto& element : *value) {
        if (!element.is_string()) return fail(invalid_args(key, command, wrong_type(element, "a string")));
        out.push_back(element.get<std::string>());
    }
    return out;
}

Result<std::vector<float>> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                         std::type_identity<std::vector<float>>) {
    const json* value = TRY(lookup(p, command, key));
    if (!value->is_array()) return fail(invalid_args(key, command, wrong_type(*value, "a sequence")));
    std::vector<float> out;
    out.reserve(value->size());
    for (const auto& element : *value) {
        if (!element.is_number()) return fail(invalid_args(key, command, wrong_type(element, "a number")));
        // The nearest float; a number beyond its range becomes an infinity,
        // which the command's own check then refuses.
        const double number = element.get<double>();
        constexpr double kLargest = std::numeric_limits<float>::max();
        out.push_back(std::abs(number) > kLargest ? std::copysign(std::numeric_limits<float>::infinity(), number)
                                                 : static_cast<float>(number));
    }
    return out;
}

Result<log::LogModule> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                         std::type_identity<log::LogModule>) {
    using log::LogModule;
    static constexpr std::array<LogModule, 6> kModules = {LogModule::app,    LogModule::conversation,
                                                          LogModule::generation, LogModule::download,
                                                          LogModule::player, LogModule::entrance};
    return read_named(p, command, key, kModules, &log::module_text);
}

Result<log::LogLevel> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                        std::type_identity<log::LogLevel>) {
    using log::LogLevel;
    static constexpr std::array<LogLevel, 3> kLevels = {LogLevel::info, LogLevel::warn, LogLevel::error};
    return read_named(p, command, key, kLevels, &log::level_text);
}

Result<RawBody> read_argument(const Payload& p, std::string_view, std::string_view, std::type_identity<RawBody>) {
    return RawBody{p.kind(), p.body()};
}

}  // namespace tulv::commands
