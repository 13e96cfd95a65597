#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include <fmt/format.h>

#include "base/hex.h"

namespace tulv::json_io {
namespace {

// What a repeated key means: refused (but inside the named maps of the
// top-level object), or its later value kept everywhere.
enum class Repeats { refused, later_wins };

// Builds a value from SAX events, refusing nesting deeper than `kMaxDepth`
// at the bracket that opens it, and a repeated key as `Repeats` says.
class StrictBuilder : public nlohmann::json_sax<Value> {
public:
    StrictBuilder(Value& root, Repeats repeats, std::span<const std::string_view> later_wins_maps = {})
        : m_root(root), m_maps(later_wins_maps), m_repeats(repeats) {}

    bool null() override { return put(Value(nullptr)); }
    bool boolean(bool v) override { return put(Value(v)); }
    bool number_integer(number_integer_t v) override { return put(Value(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Value(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Value(v)); }
    bool string(string_t& v) override { return put(Value(std::move(v))); }
    bool binary(binary_t&) override { return fail_with("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(Value::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value::array()); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        Value& object = *m_stack.back();
        if (object.contains(k) && !m_later_wins.back()) return fail_with(fmt::format("duplicate key \"{}\"", k));
        m_key = std::move(k);
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
        if (m_error.empty()) m_error = fmt::format("invalid JSON at byte {}: {}", position, e.what());
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    bool put(Value v) {
        if (m_stack.empty()) {
            m_root = std::move(v);
            return true;
        }
        Value& parent = *m_stack.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
        } else {
            parent[m_key] = std::move(v);
        }
        return true;
    }
    bool open(Value v) {
        if (m_stack.size() == kMaxDepth) return fail_with(fmt::format("JSON nested deeper than {} levels", kMaxDepth));
        const bool map = v.is_object() && m_stack.size() == 1 && m_stack.back()->is_object() &&
                         std::ranges::find(m_maps, std::string_view(m_key)) != m_maps.end();
        m_later_wins.push_back(map || m_repeats == Repeats::later_wins);
        Value* slot;
        if (m_stack.empty()) {
            m_root = std::move(v);
            slot = &m_root;
        } else if (Value& parent = *m_stack.back(); parent.is_array()) {
            parent.push_back(std::move(v));
            slot = &parent.back();
        } else {
            slot = &(parent[m_key] = std::move(v));
        }
        m_stack.push_back(slot);
        return true;
    }
    bool close() {
        m_stack.pop_back();
        m_later_wins.pop_back();
        return true;
    }
    bool fail_with(std::string message) {
        m_error = std::move(message);
        return false;
    }

    Value& m_root;
    std::span<const std::string_view> m_maps;
    Repeats m_repeats;
    std::vector<Value*> m_stack;
    std::vector<bool> m_later_wins;  // per open container
    std::string m_key;
    std::string m_error;
};

void write_value(const Value& v, std::string& out, int indent, int depth);

void newline(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent * depth), ' ');
}

void write_value(const Value& v, std::string& out, int indent, int depth) {
    switch (v.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded: out += "null"; return;
        case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        case Value::value_t::number_float: out += format_double(v.get<double>()); return;
        case Value::value_t::string: write_string(v.get_ref<const std::string&>(), out); return;
        case Value::value_t::binary: out += "null"; return;
        case Value::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ',';
                first = false;
                if (indent) newline(out, indent, depth + 1);
                write_value(item, out, indent, depth + 1);
            }
            if (indent && !v.empty()) newline(out, indent, depth);
            out += ']';
            return;
        }
        case Value::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : v.items()) {
                if (!first) out += ',';
                first = false;
                if (indent) newline(out, indent, depth + 1);
                write_string(key, out);
                out += indent ? ": " : ":";
                write_value(item, out, indent, depth + 1);
            }
            if (indent && !v.empty()) newline(out, indent, depth);
            out += '}';
            return;
        }
    }
}

Result<Value> read(std::string_view text, Repeats repeats, std::span<const std::string_view> later_wins_maps) {
    Value root;
    StrictBuilder builder(root, repeats, later_wins_maps);
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                              /*strict=*/true);
    if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return root;
}

}  // namespace

Result<Value> parse_strict(std::string_view text) { return read(text, Repeats::refused, {}); }

Result<Value> parse_strict(std::string_view text, std::span<const std::string_view> later_wins_maps) {
    return read(text, Repeats::refused, later_wins_maps);
}

Result<Value> parse_lenient(std::string_view text) { return read(text, Repeats::later_wins, {}); }

Result<Value> record_object(const Value& value, std::initializer_list<std::string_view> field_names) {
    if (value.is_object()) return value;
    if (!value.is_array()) return fail("expected an object");
    if (value.size() != field_names.size())
        return fail(fmt::format("expected {} fields, found {}", field_names.size(), value.size()));
    Value object = Value::object();
    std::size_t i = 0;
    for (const auto name : field_names) object[std::string(name)] = value[i++];
    return object;
}

std::string format_double(double value) {
    if (!std::isfinite(value)) return "null";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    // Shortest round-trip digits, then laid out by the system's rule: plain
    // notation for decimal exponents from -5 to 16, scientific otherwise.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp10 = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp10);
    const int length = static_cast<int>(digits.size());
    const int k = exp10 - (length - 1);  // value = digits × 10^k
    const int kk = length + k;           // position of the decimal point
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits.substr(0, 1);
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

void write_string(std::string_view text, std::string& out) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    // Runs of characters that need no escape are appended whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                hex::append(out, c);
        }
    }
    out.append(text, run);
    out += '"';
}

void OrderedWriter::key(std::string_view name) {
    separate();
    write_string(name, m_out);
    m_out += m_pretty ? ": " : ":";
    m_after_key = true;
}

void OrderedWriter::string(std::string_view text) {
    before_value();
    write_string(text, m_out);
}

void OrderedWriter::boolean(bool value) {
    before_value();
    m_out += value ? "true" : "false";
}

void OrderedWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    m_out += std::to_string(value);
}

void OrderedWriter::signed_integer(std::int64_t value) {
    before_value();
    m_out += std::to_string(value);
}

void OrderedWriter::number(double value) {
    before_value();
    m_out += format_double(value);
}

void OrderedWriter::json_text(std::string_view text) {
    before_value();
    m_out += text;
}

void OrderedWriter::null() {
    before_value();
    m_out += "null";
}

void OrderedWriter::value(const Value& value) {
    switch (value.type()) {
        case Value::value_t::boolean: boolean(value.get<bool>()); return;
        case Value::value_t::number_integer: signed_integer(value.get<std::int64_t>()); return;
        case Value::value_t::number_unsigned: unsigned_integer(value.get<std::uint64_t>()); return;
        case Value::value_t::number_float: number(value.get<double>()); return;
        case Value::value_t::string: string(value.get_ref<const std::string&>()); return;
        case Value::value_t::array:
            begin_array();
            for (const auto& item : value) this->value(item);
            end_array();
            return;
        case Value::value_t::object:
            begin_object();
            for (const auto& [name, item] : value.items()) {
                key(name);
                this->value(item);
            }
            end_object();
            return;
        case Value::value_t::null:
        case Value::value_t::discarded:
        case Value::value_t::binary: null(); return;
    }
}

void OrderedWriter::before_value() {
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (!m_first.empty()) separate();
}

void OrderedWriter::separate() {
    if (!m_first.back()) m_out += ',';
    m_first.back() = false;
    if (m_pretty) newline(m_first.size());
}

void OrderedWriter::open(char bracket) {
    before_value();
    m_out += bracket;
    m_first.push_back(true);
}

void OrderedWriter::close(char bracket) {
    const bool empty = m_first.back();
    m_first.pop_back();
    if (m_pretty && !empty) newline(m_first.size());
    m_out += bracket;
}

void OrderedWriter::newline(std::size_t depth) {
    m_out += '\n';
    m_out.append(depth * 2, ' ');
}

const Value* member(const Value& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

const std::string* text_member(const Value& value, std::string_view key) {
    const Value* found = member(value, key);
    return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

std::string write_compact(const Value& value) {
    std::string out;
    write_value(value, out, 0, 0);
    return out;
}

void write_compact(const Value& value, std::string& out) { write_value(value, out, 0, 0); }

std::string write_pretty(const Value& value) {
    std::string out;
    write_value(value, out, 2, 0);
    return out;
}

}  // namespace tulv::json_io
