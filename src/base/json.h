// JSON beyond what nlohmann::json gives by default:
// - a strict reader for files and replies whose exact form matters: duplicate
//   keys and trailing text are refused, integers and floats stay apart;
// - a lenient reader for the rest, where a repeated key keeps its later value;
// - both readers refuse arrays and objects nested deeper than `kMaxDepth`
//   while they read, before any value that deep exists: every writer and
//   every copy of a value recurses once per level, so a 200 kB answer of
//   100,000 brackets would otherwise end the program on the stack. Every
//   reader of outside input (service answers, event data, files in the data
//   folder, invoke arguments) goes through one of them, never through
//   nlohmann's own parse;
// - writers whose floats use the shortest round-trip form with the system's
//   spelling ("1.0", "1e16", "1.5e-7"; non-finite as null), compact or
//   pretty-printed with two spaces.
// Objects of nlohmann::json keep their keys in byte order, which is the order
// the system writes free JSON values in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tulv::json_io {

using Value = nlohmann::json;

// The deepest nesting of arrays and objects either reader accepts; no record
// of the system comes near it.
inline constexpr std::size_t kMaxDepth = 64;

// Reads one JSON text; JSON white space may surround it. The error is a short
// technical description (callers turn it into their own sentence).
Result<Value> parse_strict(std::string_view text);

// Reads one JSON text as the strict reader does, except that a repeated key
// anywhere keeps its later value.
Result<Value> parse_lenient(std::string_view text);

// The same, except that the objects under these keys of the top-level object
// are maps in which a repeated name keeps its later value (the service's
// per-trigger maps); a repeated key anywhere else is still refused.
Result<Value> parse_strict(std::string_view text, std::span<const std::string_view> later_wins_maps);

// The value under `key` of an object; nullptr when `value` is no object or
// has no such key.
const Value* member(const Value& value, std::string_view key);
// The text under `key` of an object; nullptr when absent or not a string.
const std::string* text_member(const Value& value, std::string_view key);

// A record that may be written either as an object or, in its alternative
// form, as an array of its fields in declaration order: gives the object form.
// An array of another length is refused.
Result<Value> record_object(const Value& value, std::initializer_list<std::string_view> field_names);

std::string write_compact(const Value& value);
void write_compact(const Value& value, std::string& out);
std::string write_pretty(const Value& value);

// The shortest text that reads back as the same double, always with a decimal
// point or an exponent; "null" for NaN and infinities.
std::string format_double(double value);

// Appends the text as a JSON string: only the quotation mark, the backslash and
// control characters are escaped; other bytes are copied unchanged.
void write_string(std::string_view text, std::string& out);

// Writes a declared record's fields in declaration order, compact or
// pretty-printed with two spaces (free JSON values would sort their keys).
class OrderedWriter {
public:
    enum class Style { compact, pretty };
    explicit OrderedWriter(Style style = Style::compact) : m_pretty(style == Style::pretty) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    void key(std::string_view name);
    void string(std::string_view text);
    void boolean(bool value);
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    void number(double value);
    void null();
    // A free JSON value (an argument passed through, a map of unknown keys):
    // its objects' keys in byte order, as the free writers put them.
    void value(const Value& value);
    // One JSON value already written as text, copied as it stands: the caller
    // has checked that it is one.
    void json_text(std::string_view text);

    std::string take() { return std::move(m_out); }

private:
    void before_value();
    void separate();
    void open(char bracket);
    void close(char bracket);
    void newline(std::size_t depth);

    bool m_pretty;
    bool m_after_key = false;
    std::vector<bool> m_first;  // per open container: nothing written in it yet
    std::string m_out;
};

}  // namespace tulv::json_io
