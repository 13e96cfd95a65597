// The generic JSON form of records declared with `base/record.h`: one ordered
// writer and one strict reader driven by the declaration.
//
// Writing: the described fields in declaration order, compact or
// pretty-printed (`json_io::OrderedWriter`), with the fields' omission rules.
// Reading: text goes through `json_io::parse_strict` (a repeated key or
// trailing text refuses it, integers and floats stay apart), or through
// `parse_lenient` where the caller says a repeated key's later value wins;
// then every
// described field is read in declaration order and the first fault is the
// error: "<key>: missing", "<key>: expected a string", "plugins.name: expected
// a string" (nested keys joined by dots; an element of a list or map is named
// by its container: "computerAgents: expected an array of strings"), or
// "expected an object" for the record itself. Keys that are not described are
// ignored; a member marked `lenient` passes over what it cannot read.
//
// Value types: bool, std::string, unsigned integers (the range in the error),
// double (any JSON number), std::optional (null or absent is none),
// std::vector, std::map with text keys (written in key order), enumerations
// described with BOOST_DESCRIBE_ENUM (written by name), described records and
// nlohmann::json for a member that is a free value by nature, a text member
// marked `json_text` (one JSON value written as it stands), and std::variant
// of described records, written as one object whose "kind" names the
// alternative (its rules' `kind`) before the alternative's fields. A type with
// rules of its own gets a `Codec` specialisation in the .cpp file that reads
// it (see `player_settings.cpp`).
//
// This header includes nlohmann/json.hpp, Boost.Describe's member lists and
// Boost.Mp11, and is the one header that brings the full JSON type: include
// it from the .cpp files that read or write records, and from a header only
// where its types hold JSON values by value (a header that only names them
// takes <nlohmann/json_fwd.hpp>). Pure; any thread.
#pragma once

#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace tulv::record {

using Json = nlohmann::json;
using Writer = json_io::OrderedWriter;

// How the reader tells integers apart.
enum class Integers : std::uint8_t {
    // Values parsed from text by `json_io::parse_strict`, which keeps the
    // written form: only an integer written without sign, fraction or
    // exponent is unsigned, so "-0", "1.0" and "1e0" are refused.
    as_written,
    // Values built in code hold their integers signed: any integer in range
    // passes (fractions are still refused).
    any_form,
};

// Where the reader is, for its error texts. Contexts live on the stack of one
// read and point to their parents; the path is put together only for an error.
class Context {
public:
    explicit Context(Integers integers = Integers::as_written) : m_integers(integers) {}

    // The value under `name` in this object.
    Context field(std::string_view name) const {
        Context child(m_integers);
        child.m_parent = this;
        child.m_name = name;
        return child;
    }
    // The same place, where a fault of the value itself is named by
    // `describe()` (a container naming its elements' faults), unless an outer
    // container already names it.
    Context as(std::string (*describe)()) const {
        Context same = *this;
        if (!same.m_describe) same.m_describe = describe;
        return same;
    }

    Integers integers() const { return m_integers; }
    // "<path>: expected <what>", or "expected <what>" at the top.
    std::unexpected<std::string> wrong(std::string_view expected) const;
    // "<path>.<name>: missing".
    std::unexpected<std::string> missing(std::string_view name) const;
    std::string path() const;

private:
    const Context* m_parent = nullptr;
    std::string_view m_name;
    std::string (*m_describe)() = nullptr;
    Integers m_integers;
};

// How each type is read and written: `expected()` names it in errors,
// `plural()` names several of it ("an array of strings").
template <class T>
struct Codec;

namespace detail {

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;

// A `lenient` member: what cannot be read is passed over, never the error.
template <class M>
void read_lenient(const Json& value, M& out, const Context& context) {
    if constexpr (is_vector<M>) {
        using E = typename M::value_type;
        if (!value.is_array()) return;
        M items;
        for (const Json& element : value) {
            E inner{};
            if (Codec<E>::read(element, inner, context)) items.push_back(std::move(inner));
        }
        out = std::move(items);
    } else {
        M inner{};
        if (Codec<M>::read(value, inner, context)) out = std::move(inner);
    }
}

template <class T>
bool is_empty(const T& value) {
    if constexpr (is_optional<T>) {
        return !value.has_value();
    } else if constexpr (std::same_as<T, bool>) {
        return !value;
    } else if constexpr (requires { value.empty(); }) {
        return value.empty();
    } else {
        return false;
    }
}

// A `json_text` member's text; null when it has none or it is not one JSON
// value (the writer never lets a broken text into what it writes).
inline const std::string* json_text_of(const std::string& text) {
    return json_io::parse_strict(text) ? &text : nullptr;
}
inline const std::string* json_text_of(const std::optional<std::string>& text) {
    return text ? json_text_of(*text) : nullptr;
}
template <class M>
Result<> read_json_text(const Json& value, M& out) {
    out = json_io::write_compact(value);
    return {};
}

Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, const Context& context);
std::string unsigned_expected(std::uint64_t max);
// An integer from `min` to `max`, written without fraction or exponent.
Result<std::int64_t> read_signed(const Json& value, std::int64_t min, std::int64_t max, const Context& context);
std::string signed_expected(std::int64_t min, std::int64_t max);
// The name an enumeration value is written as: a text, or with `unit_object`
// also the one key of an object whose value is null.
std::optional<std::string_view> enum_text(const Json& value, bool unit_object);

constexpr std::size_t text_length(const char* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

template <std::size_t N>
struct KeyText {
    std::array<char, N> chars{};
    std::size_t size = 0;
};

// Poison pill: the rules of a record come only from argument-dependent lookup.
void json_rules() = delete;
void json_enum_rules() = delete;

template <class T>
constexpr Rules rules_of() {
    if constexpr (requires { json_rules(static_cast<const T*>(nullptr)); }) {
        return json_rules(static_cast<const T*>(nullptr));
    } else {
        return Rules{};
    }
}

template <class E>
constexpr EnumRules enum_rules_of() {
    if constexpr (requires { json_enum_rules(static_cast<const E*>(nullptr)); }) {
        return json_enum_rules(static_cast<const E*>(nullptr));
    } else {
        return EnumRules{};
    }
}

template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T>
constexpr Field field_of(std::string_view member) {
    for (const Field& field : rules_of<T>().fields)
        if (field.member == member) return field;
    return Field{.member = member};
}

// Every rule names a described member: a misspelt name would otherwise be a
// rule that silently never applies.
template <class T>
constexpr bool rules_name_members() {
    constexpr auto names = []<template <class...> class L, class... D>(L<D...>) {
        return std::array<std::string_view, sizeof...(D)>{std::string_view(D::name)...};
    }(Members<T>{});
    for (const Field& field : rules_of<T>().fields) {
        if (field.member.empty()) continue;
        bool found = false;
        for (const auto name : names) found = found || name == field.member;
        if (!found) return false;
    }
    return true;
}

// The JSON key of member `D` of `T`, worked out once at compile time.
template <class T, class D>
struct Key {
    static constexpr Field field = field_of<T>(D::name);
    static constexpr std::size_t capacity = field.name.empty() ? text_length(D::name) : field.name.size();
    static constexpr KeyText<capacity> text = [] {
        KeyText<capacity> out;
        if (!field.name.empty()) {
            for (const char c : field.name) out.chars[out.size++] = c;
            return out;
        }
        const bool camel = rules_of<T>().naming == Naming::camel_case;
        bool upper = false;
        for (const char c : std::string_view(D::name)) {
            if (camel && c == '_' && out.size > 0) {
                upper = true;
                continue;
            }
            out.chars[out.size++] = upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        }
        return out;
    }();
    static constexpr std::string_view name() { return {text.chars.data(), text.size}; }
};

template <class T, class D>
using MemberType = std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>;

template <class T, class D>
constexpr Absent absent_rule() {
    constexpr Field field = Key<T, D>::field;
    if constexpr (field.absent != Absent::by_record) {
        return field.absent;
    } else if constexpr (is_optional<MemberType<T, D>>) {
        return Absent::keeps_default;
    } else {
        return rules_of<T>().absent;
    }
}

template <class T>
concept DescribedRecord = std::is_class_v<T> && boost::describe::has_describe_members<T>::value;

template <class E>
concept DescribedEnum = std::is_enum_v<E> && boost::describe::has_describe_enumerators<E>::value;

}  // namespace detail

// ---- The entry points ----

// Reads a record from a parsed value.
template <class T>
Result<T> read_value(const Json& value, Integers integers = Integers::as_written) {
    T out{};
    TRY(Codec<T>::read(value, out, Context(integers)));
    return out;
}

// What reading a text does with a key repeated in one object.
enum class RepeatedKeys : std::uint8_t {
    refused,     // files and answers whose exact form matters
    later_wins,  // a writer known to repeat keys: the later value is read
};

// Reads a record from the whole text by the strict reader's rules, or, with
// `later_wins`, by the lenient reader's (its only other difference).
template <class T>
Result<T> read_json(std::string_view text, RepeatedKeys keys = RepeatedKeys::refused) {
    const Json value = TRY(keys == RepeatedKeys::refused ? json_io::parse_strict(text) : json_io::parse_lenient(text));
    return read_value<T>(value);
}

// Writes a record as a value of what `writer` is writing.
template <class T>
void write_value(Writer& writer, const T& value) {
    Codec<T>::write(writer, value);
}

template <class T>
std::string write_json(const T& value, Writer::Style style = Writer::Style::compact) {
    Writer writer(style);
    Codec<T>::write(writer, value);
    return writer.take();
}

// The name an enumeration value is written as; the first name for a value
// outside the described ones.
template <detail::DescribedEnum E>
std::string_view enum_name(E value) {
    std::string_view first;
    std::string_view name;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
        if (first.empty()) first = d.name;
        if (name.empty() && d.value == value) name = d.name;
    });
    return name.empty() ? first : name;
}

template <detail::DescribedEnum E>
std::optional<E> enum_named(std::string_view name) {
    std::optional<E> found;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
        if (!found && name == d.name) found = d.value;
    });
    return found;
}

// ---- Codecs ----

template <>
struct Codec<bool> {
    static std::string expected() { return "a boolean"; }
    static std::string plural() { return "booleans"; }
    static Result<> read(const Json& value, bool& out, const Context& context);
    static void write(Writer& writer, bool value) { writer.boolean(value); }
};

template <>
struct Codec<std::string> {
    static std::string expected() { return "a string"; }
    static std::string plural() { return "strings"; }
    static Result<> read(const Json& value, std::string& out, const Context& context);
    static void write(Writer& writer, const std::string& value) { writer.string(value); }
};

template <>
struct Codec<double> {
    static std::string expected() { return "a number"; }
    static std::string plural() { return "numbers"; }
    static Result<> read(const Json& value, double& out, const Context& context);
    static void write(Writer& writer, double value) { writer.number(value); }
};

template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
struct Codec<T> {
    static constexpr std::uint64_t kMax = std::numeric_limits<T>::max();
    static std::string expected() { return detail::unsigned_expected(kMax); }
    static std::string plural() { return "unsigned integers"; }
    static Result<> read(const Json& value, T& out, const Context& context) {
        out = static_cast<T>(TRY(detail::read_unsigned(value, kMax, context)));
        return {};
    }
    static void write(Writer& writer, T value) { writer.unsigned_integer(value); }
};

template <std::signed_integral T>
struct Codec<T> {
    static constexpr std::int64_t kMin = std::numeric_limits<T>::min();
    static constexpr std::int64_t kMax = std::numeric_limits<T>::max();
    static std::string expected() { return detail::signed_expected(kMin, kMax); }
    static std::string plural() { return "integers"; }
    static Result<> read(const Json& value, T& out, const Context& context) {
        out = static_cast<T>(TRY(detail::read_signed(value, kMin, kMax, context)));
        return {};
    }
    static void write(Writer& writer, T value) { writer.signed_integer(value); }
};

template <detail::DescribedEnum E>
struct Codec<E> {
    static constexpr EnumRules kRules = detail::enum_rules_of<E>();
    static std::string expected() { return std::string(kRules.expected); }
    static std::string plural() { return "names"; }
    static Result<> read(const Json& value, E& out, const Context& context) {
        const auto text = detail::enum_text(value, kRules.unit_object);
        const auto named = text ? enum_named<E>(*text) : std::nullopt;
        if (!named) return context.wrong(kRules.expected);
        out = *named;
        return {};
    }
    static void write(Writer& writer, E value) { writer.string(enum_name(value)); }
};

// A free JSON value, taken and written as it is: for the few members whose
// content is nobody's record (a tool call's input passed through, a friend's
// description handed on to the pages). Absent reads as null.
template <>
struct Codec<Json> {
    static std::string expected() { return "a JSON value"; }
    static std::string plural() { return "JSON values"; }
    static Result<> read(const Json& value, Json& out, const Context&) {
        out = value;
        return {};
    }
    static void write(Writer& writer, const Json& value) { writer.value(value); }
};

template <class T>
struct Codec<std::optional<T>> {
    static std::string expected() { return "null or " + Codec<T>::expected(); }
    static std::string plural() { return Codec<T>::plural() + " or nulls"; }
    static Result<> read(const Json& value, std::optional<T>& out, const Context& context) {
        if (value.is_null()) {
            out.reset();
            return {};
        }
        T inner{};
        TRY(Codec<T>::read(value, inner, context.as(&expected)));
        out = std::move(inner);
        return {};
    }
    static void write(Writer& writer, const std::optional<T>& value) {
        if (value) {
            Codec<T>::write(writer, *value);
        } else {
            writer.null();
        }
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static std::string expected() { return "an array of " + Codec<T>::plural(); }
    static std::string plural() { return "arrays"; }
    static Result<> read(const Json& value, std::vector<T>& out, const Context& context) {
        if (!value.is_array()) return context.wrong(expected());
        const Context item = context.as(&expected);
        std::vector<T> items;
        items.reserve(value.size());
        for (const Json& element : value) {
            T inner{};
            TRY(Codec<T>::read(element, inner, item));
            items.push_back(std::move(inner));
        }
        out = std::move(items);
        return {};
    }
    static void write(Writer& writer, const std::vector<T>& value) {
        writer.begin_array();
        for (const T& element : value) Codec<T>::write(writer, element);
        writer.end_array();
    }
};

template <class T>
struct Codec<std::map<std::string, T>> {
    static std::string expected() { return "an object of " + Codec<T>::plural(); }
    static std::string plural() { return "objects"; }
    static Result<> read(const Json& value, std::map<std::string, T>& out, const Context& context) {
        if (!value.is_object()) return context.wrong(expected());
        const Context item = context.as(&expected);
        std::map<std::string, T> entries;
        for (const auto& [key, element] : value.items()) {
            T inner{};
            TRY(Codec<T>::read(element, inner, item));
            entries.emplace(key, std::move(inner));
        }
        out = std::move(entries);
        return {};
    }
    static void write(Writer& writer, const std::map<std::string, T>& value) {
        writer.begin_object();
        for (const auto& [key, element] : value) {
            writer.key(key);
            Codec<T>::write(writer, element);
        }
        writer.end_object();
    }
};

template <detail::DescribedRecord T>
struct Codec<T> {
    static_assert(detail::rules_name_members<T>(), "a json_rules field names no described member");
    static constexpr Rules kRules = detail::rules_of<T>();
    static constexpr std::size_t kFieldCount = boost::mp11::mp_size<detail::Members<T>>::value;

    static std::string expected() {
        if constexpr (kRules.array_form && kRules.array_may_end_early) {
            return "an object or an array of at most " + std::to_string(kFieldCount) + " fields";
        } else if constexpr (kRules.array_form) {
            return "an object or an array of " + std::to_string(kFieldCount) + " fields";
        } else {
            return "an object";
        }
    }
    static std::string plural() { return "objects"; }

    static Result<> read(const Json& value, T& out, const Context& context) {
        if (value.is_object()) return read_fields(value, out, context);
        if constexpr (kRules.array_form) {
            const bool fits = kRules.array_may_end_early ? value.size() <= kFieldCount : value.size() == kFieldCount;
            if (value.is_array() && fits) return read_array(value, out, context);
        }
        return context.wrong(expected());
    }

    // The described fields from `object`; also a flattened member's.
    static Result<> read_fields(const Json& object, T& out, const Context& context) {
        Result<> result;
        boost::mp11::mp_for_each<detail::Members<T>>([&](auto d) {
            using D = decltype(d);
            using K = detail::Key<T, D>;
            using M = detail::MemberType<T, D>;
            if (!result) return;
            if constexpr (K::field.flatten) {
                result = Codec<M>::read_fields(object, out.*D::pointer, context);
            } else {
                const auto found = object.find(K::name());
                if (found == object.end()) {
                    if constexpr (detail::absent_rule<T, D>() == Absent::required) result = context.missing(K::name());
                    return;
                }
                if constexpr (K::field.json_text) {
                    result = detail::read_json_text(*found, out.*D::pointer);
                } else if constexpr (K::field.lenient) {
                    detail::read_lenient(*found, out.*D::pointer, context.field(K::name()));
                } else {
                    result = Codec<M>::read(*found, out.*D::pointer, context.field(K::name()));
                }
            }
        });
        return result;
    }

    static void write(Writer& writer, const T& value) {
        writer.begin_object();
        write_fields(writer, value);
        writer.end_object();
    }

    static void write_fields(Writer& writer, const T& value) {
        boost::mp11::mp_for_each<detail::Members<T>>([&](auto d) {
            using D = decltype(d);
            using K = detail::Key<T, D>;
            using M = detail::MemberType<T, D>;
            if constexpr (K::field.write == Write::never) {
                return;
            } else if constexpr (K::field.flatten) {
                Codec<M>::write_fields(writer, value.*D::pointer);
            } else if constexpr (K::field.json_text) {
                const std::string* text = detail::json_text_of(value.*D::pointer);
                if (!text) return;
                writer.key(K::name());
                writer.json_text(*text);
            } else {
                if constexpr (K::field.write == Write::unless_empty) {
                    if (detail::is_empty(value.*D::pointer)) return;
                }
                writer.key(K::name());
                Codec<M>::write(writer, value.*D::pointer);
            }
        });
    }

private:
    static Result<> read_array(const Json& array, T& out, const Context& context) {
        Result<> result;
        std::size_t index = 0;
        boost::mp11::mp_for_each<detail::Members<T>>([&](auto d) {
            using D = decltype(d);
            using K = detail::Key<T, D>;
            static_assert(!K::field.flatten, "a record with an array form cannot flatten a member");
            static_assert(!K::field.json_text, "a record with an array form cannot hold a JSON text");
            static_assert(!K::field.lenient, "a record with an array form reads every field strictly");
            // A short array (`array_may_end_early`) leaves the rest as they are.
            if (!result || index == array.size()) return;
            const Json& element = array[index++];
            result = Codec<detail::MemberType<T, D>>::read(element, out.*D::pointer, context.field(K::name()));
        });
        return result;
    }
};

template <detail::DescribedRecord... Ts>
struct Codec<std::variant<Ts...>> {
    static_assert((!detail::rules_of<Ts>().kind.empty() && ...), "every alternative of a variant names its kind");
    using Variant = std::variant<Ts...>;

    static std::string expected() { return "an object of a known kind"; }
    static std::string plural() { return "objects of known kinds"; }

    static Result<> read(const Json& value, Variant& out, const Context& context) {
        const std::string* kind = value.is_object() ? json_io::text_member(value, "kind") : nullptr;
        if (!kind) return context.wrong(expected());
        Result<> result = context.wrong(expected());
        boost::mp11::mp_for_each<boost::mp11::mp_list<boost::mp11::mp_identity<Ts>...>>([&](auto alternative) {
            using T = typename decltype(alternative)::type;
            if (*kind != detail::rules_of<T>().kind) return;
            T inner{};
            result = Codec<T>::read_fields(value, inner, context);
            if (result) out = std::move(inner);
        });
        return result;
    }

    static void write(Writer& writer, const Variant& value) {
        std::visit(
            [&]<class T>(const T& alternative) {
                writer.begin_object();
                writer.key("kind");
                writer.string(detail::rules_of<T>().kind);
                Codec<T>::write_fields(writer, alternative);
                writer.end_object();
            },
            value);
    }
};

}  // namespace tulv::record
