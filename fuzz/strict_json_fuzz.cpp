// The strict reader on arbitrary bytes: it must refuse or accept without
// crashing, and what it accepts must write and read back to the same value.
// The lenient reader must give that same value where the strict one accepts,
// and neither may give a value nested deeper than the limit.
// The same bytes then go through the generic record reader: a record it
// accepts must write, read back and write again to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record_json.h"

namespace {

enum class Kind { plain, bold };
BOOST_DESCRIBE_ENUM(Kind, plain, bold)
constexpr tulv::record::EnumRules json_enum_rules(const Kind*) { return {.unit_object = true}; }

struct Pair {
    std::uint8_t a = 0;
    std::optional<double> b;
};
BOOST_DESCRIBE_STRUCT(Pair, (), (a, b))
constexpr tulv::record::Rules json_rules(const Pair*) { return {.array_form = true}; }

struct Sample {
    std::string name;
    std::uint64_t count = 0;
    bool on = false;
    double weight = 0;
    std::optional<std::string> note;
    std::vector<Pair> pairs;
    std::map<std::string, std::vector<std::string>> tags;
    Kind kind = Kind::plain;
    Pair inline_pair;
};
BOOST_DESCRIBE_STRUCT(Sample, (), (name, count, on, weight, note, pairs, tags, kind, inline_pair))
constexpr tulv::record::Rules json_rules(const Sample*) {
    using tulv::record::Absent;
    using tulv::record::Write;
    return {.naming = tulv::record::Naming::camel_case,
            .absent = Absent::keeps_default,
            .fields = {{{.member = "name", .absent = Absent::required},
                        {.member = "note", .write = Write::unless_empty},
                        {.member = "inline_pair", .flatten = true}}}};
}

// Arrays and objects around the deepest value.
std::size_t depth(const nlohmann::json& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const auto& item : value) deepest = std::max(deepest, depth(item));
    return value.is_structured() ? deepest + 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The lenient reader accepts what the strict one does, and more; neither
    // gives a value nested deeper than the limit.
    auto lenient = tulv::json_io::parse_lenient(text);
    if (lenient && depth(*lenient) > tulv::json_io::kMaxDepth) std::abort();
    auto value = tulv::json_io::parse_strict(text);
    if (value && (!lenient || *lenient != *value)) std::abort();
    if (!value) return 0;
    const std::string written = tulv::json_io::write_compact(*value);
    auto again = tulv::json_io::parse_strict(written);
    if (!again || tulv::json_io::write_compact(*again) != written) std::abort();

    auto sample = tulv::record::read_json<Sample>(text);
    if (!sample) return 0;
    const std::string record_text = tulv::record::write_json(*sample);
    auto reread = tulv::record::read_json<Sample>(record_text);
    if (!reread || tulv::record::write_json(*reread) != record_text) std::abort();
    return 0;
}
