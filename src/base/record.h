// Declaring a record's JSON form once, beside the record. The fields, their
// order and their C++ names come from Boost.Describe
// (`BOOST_DESCRIBE_STRUCT(Record, (), (field, ...))`, and `BOOST_DESCRIBE_ENUM`
// for an enumeration written by its names); what differs from the defaults is
// said by a `json_rules` function found by argument-dependent lookup:
//
//     constexpr record::Rules json_rules(const Credentials*) {
//         return {.fields = {{{.member = "token", .write = record::Write::never}}}};
//     }
//
// The generic writer and strict reader (`base/record_json.h`) follow these
// rules; that header is heavy and meant for the .cpp files that read or write
// records, while this one only brings Boost.Describe's declaring macros.
#pragma once

#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <cstdint>
#include <string_view>

namespace tulv::record {

// How a member's C++ name becomes its JSON name.
enum class Naming : std::uint8_t {
    as_declared,  // `replyPending` stays `replyPending`
    camel_case,   // `display_name` becomes `displayName`
};

// What reading does when the key is absent. A `std::optional` member may
// always be absent (it reads as none) unless its field says `required`.
enum class Absent : std::uint8_t {
    by_record,      // a field's default: the record's rule
    required,       // the record is refused ("<key>: missing")
    keeps_default,  // the member keeps the value of a default-constructed record
};

// When writing emits the member.
enum class Write : std::uint8_t {
    always,        // none is written as null, empty lists and texts as they are
    unless_empty,  // left out when none, an empty text, list or map, or false
    never,         // read, never written
};

// A rule for one member, named by its C++ name; members without one follow
// the record's defaults.
struct Field {
    std::string_view member;
    std::string_view name = {};  // the JSON name, when the naming rule does not give it
    Absent absent = Absent::by_record;
    Write write = Write::always;
    // The member is a record whose fields stand in this record's object (read
    // and written as if declared here).
    bool flatten = false;
    // The member is a text (or an optional text) holding one JSON value made
    // elsewhere: written as it stands, so its members keep their order, and
    // left out when absent or not one JSON value; read as the value's
    // compact text.
    bool json_text = false;
    // For an answer whose writer may send forms this reader does not know: a
    // value the member cannot read is passed over (the member keeps its
    // default), and of a list each element it cannot read is left out. An
    // absent key still follows `absent`.
    bool lenient = false;
};

struct Rules {
    Naming naming = Naming::as_declared;
    // For members that are not `std::optional`.
    Absent absent = Absent::required;
    // Also accepted as an array of all described fields in declaration order.
    bool array_form = false;
    // With `array_form`: the array may stop before the last fields, which
    // then keep the values of a default-constructed record (a file the player
    // writes by hand, where trailing empty lists are left out).
    bool array_may_end_early = false;
    // As an alternative of a `std::variant`: the name its object carries in
    // the member "kind", before the alternative's own fields.
    std::string_view kind = {};
    std::array<Field, 12> fields = {};
};

// For an enumeration described with BOOST_DESCRIBE_ENUM: how its wrong values
// are named in errors, and whether a name may also come as the one key of an
// object whose value is null ({"paw": null}).
struct EnumRules {
    std::string_view expected = "a known name";
    bool unit_object = false;
};

}  // namespace tulv::record
