// Reading a command's arguments from its invocation. The payload is one JSON
// object whose keys are the argument keys, or raw bytes for the few commands
// that take a rendered image. Each argument is looked up by its exact key and
// converted to the handler's parameter type; keys no argument names are
// ignored. The first argument that cannot be read ends the command with
//   invalid args `{key}` for command `{command}`: {reason}
// before the command's window rule and code run.
//
// Argument types and what they accept:
//   std::string                     a JSON string
//   bool                            true or false
//   double                          any JSON number
//   std::uint8_t/uint32_t/uint64_t  a JSON integer in range (3.0 is refused)
//   nlohmann::json                  any JSON value, null included; the key must be present
//   JsonObject                      a JSON object
//   std::vector<float>              a JSON array of numbers, each to the nearest float
//   std::optional<T>                T, or nothing when the key is missing or null
//   log::LogModule/LogLevel     the name, or the one-key object {"name": null}
//   RawBody                         the payload as it came, bytes or JSON text
// Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "log/logger.h"
#include "shell/pages.h"
#include "base/result.h"

namespace tulv::commands {

// One invocation's payload, parsed once.
class Payload {
public:
    Payload(shell::BodyKind kind, std::string body);
    ~Payload();
    Payload(Payload&&) noexcept;
    Payload& operator=(Payload&&) noexcept;

    shell::BodyKind kind() const { return m_kind; }
    const std::string& body() const { return m_body; }
    // The argument object; nothing for a bytes payload or a JSON text that
    // is not one object (then `problem` says why).
    const nlohmann::json* object() const { return m_object.get(); }
    const std::string& problem() const { return m_problem; }

private:
    shell::BodyKind m_kind;
    std::string m_body;
    std::unique_ptr<nlohmann::json> m_object;
    std::string m_problem;
};

// A JSON object argument whose fields the command reads itself.
struct JsonObject {
    std::shared_ptr<const nlohmann::json> value;  // never null once read
    const nlohmann::json& operator*() const { return *value; }
};

// A payload taken as it came; the command checks it after its window rule.
struct RawBody {
    shell::BodyKind kind = shell::BodyKind::bytes;
    std::string bytes;
};

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// One reader per argument type; the error is the whole invalid-args text.
Result<std::string> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                  std::type_identity<std::string>);
Result<bool> read_argument(const Payload& p, std::string_view command, std::string_view key,
                           std::type_identity<bool>);
Result<double> read_argument(const Payload& p, std::string_view command, std::string_view key,
                             std::type_identity<double>);
Result<std::uint8_t> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                   std::type_identity<std::uint8_t>);
Result<std::uint32_t> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                    std::type_identity<std::uint32_t>);
Result<std::uint64_t> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                    std::type_identity<std::uint64_t>);
Result<nlohmann::json> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                     std::type_identity<nlohmann::json>);
Result<JsonObject> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                 std::type_identity<JsonObject>);
Result<std::vector<std::string>> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                               std::type_identity<std::vector<std::string>>);
Result<std::vector<float>> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                         std::type_identity<std::vector<float>>);
Result<log::LogModule> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                         std::type_identity<log::LogModule>);
Result<log::LogLevel> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                        std::type_identity<log::LogLevel>);
Result<RawBody> read_argument(const Payload& p, std::string_view command, std::string_view key,
                              std::type_identity<RawBody>);

// An enumeration argument: the index of its name among `names`, read from
// the name or from the one-key object form whose value is null ({"app": null}).
// Subsystems reading an enumeration of their own build their reader on it.
Result<std::size_t> read_variant_name(const Payload& p, std::string_view command, std::string_view key,
                                      std::span<const std::string_view> names);

// An enumeration read by the names its `name_of` gives `values`.
template <class E, std::size_t N>
Result<E> read_named(const Payload& p, std::string_view command, std::string_view key,
                     const std::array<E, N>& values, std::string_view (*name_of)(E)) {
    std::array<std::string_view, N> names;
    for (std::size_t i = 0; i < N; ++i) names[i] = name_of(values[i]);
    auto index = read_variant_name(p, command, key, names);
    if (!index) return std::unexpected(std::move(index).error());
    return values[*index];
}

// Whether the key is missing or null, for optional arguments; a bytes
// payload or a payload that is no object reads as "not absent" so that the
// inner reader reports it.
bool argument_absent(const Payload& p, std::string_view key);

template <class T>
Result<std::optional<T>> read_argument(const Payload& p, std::string_view command, std::string_view key,
                                       std::type_identity<std::optional<T>>) {
    if (argument_absent(p, key)) return std::optional<T>();
    auto value = read_argument(p, command, key, std::type_identity<T>{});
    if (!value) return std::unexpected(std::move(value).error());
    return std::optional<T>(std::move(*value));
}

// How the table lists an argument type.
template <class T>
constexpr std::string_view argument_type_name() {
    if constexpr (std::is_same_v<T, std::string>) return "string";
    else if constexpr (std::is_same_v<T, bool>) return "boolean";
    else if constexpr (std::is_same_v<T, double>) return "number";
    else if constexpr (std::is_same_v<T, std::uint8_t>) return "unsigned 8-bit integer";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "unsigned 32-bit integer";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "unsigned 64-bit integer";
    else if constexpr (std::is_same_v<T, nlohmann::json>) return "any JSON value";
    else if constexpr (std::is_same_v<T, JsonObject>) return "object";
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return "array of strings";
    else if constexpr (std::is_same_v<T, std::vector<float>>) return "array of numbers";
    else if constexpr (std::is_same_v<T, log::LogModule>) return "string (LogModule)";
    else if constexpr (std::is_same_v<T, log::LogLevel>) return "string (LogLevel)";
    else if constexpr (std::is_same_v<T, RawBody>) return "raw body (bytes)";
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) return "string or null";
    else if constexpr (std::is_same_v<T, std::optional<bool>>) return "boolean or null";
    else if constexpr (std::is_same_v<T, std::optional<double>>) return "number or null";
    else if constexpr (std::is_same_v<T, std::optional<std::uint8_t>>) return "unsigned 8-bit integer or null";
    else if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>) return "unsigned 32-bit integer or null";
    else if constexpr (std::is_same_v<T, std::optional<std::uint64_t>>) return "unsigned 64-bit integer or null";
    else if constexpr (std::is_same_v<T, std::optional<JsonObject>>) return "object or null";
    else if constexpr (std::is_same_v<T, std::optional<std::vector<std::string>>>) return "array of strings or null";
    // A subsystem that reads a record of its own names it beside its reader,
    // found by argument-dependent lookup:
    //   constexpr std::string_view argument_type_label(std::type_identity<T>);
    else if constexpr (requires { argument_type_label(std::type_identity<T>{}); })
        return argument_type_label(std::type_identity<T>{});
    else static_assert(sizeof(T) == 0, "no reader for this argument type");
}

}  // namespace tulv::commands
