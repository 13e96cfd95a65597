#include "base/record_json.h"

#include <gtest/gtest.h>

namespace tulv::record {
namespace {

enum class Mood { calm, bright, stormy };
BOOST_DESCRIBE_ENUM(Mood, calm, bright, stormy)
constexpr EnumRules json_enum_rules(const Mood*) { return {.expected = "a mood", .unit_object = true}; }

enum class Shade { light, dark };
BOOST_DESCRIBE_ENUM(Shade, light, dark)

struct Point {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};
BOOST_DESCRIBE_STRUCT(Point, (), (x, y))
constexpr Rules json_rules(const Point*) { return {.array_form = true}; }

struct Tag {
    std::string label;
    bool shown = true;
};
BOOST_DESCRIBE_STRUCT(Tag, (), (label, shown))
constexpr Rules json_rules(const Tag*) {
    return {.absent = Absent::keeps_default, .fields = {{{.member = "label", .absent = Absent::required}}}};
}

struct Person {
    std::string first_name;
    std::string last_name;
};
BOOST_DESCRIBE_STRUCT(Person, (), (first_name, last_name))
constexpr Rules json_rules(const Person*) { return {.naming = Naming::camel_case}; }

// One member of every kind, with every rule.
struct Card {
    std::string card_id;
    Person person;
    std::uint8_t level = 0;
    double weight = 0;
    std::optional<std::string> note;
    std::optional<std::string> hint;
    std::vector<std::string> aliases;
    std::vector<Tag> tags;
    std::map<std::string, std::vector<std::string>> answers;
    std::optional<Point> at;
    Mood mood = Mood::calm;
    std::optional<Shade> shade;
    std::string secret;
    std::uint64_t seen_at = 0;
};
BOOST_DESCRIBE_STRUCT(Card, (),
                      (card_id, person, level, weight, note, hint, aliases, tags, answers, at, mood, shade, secret,
                       seen_at))
constexpr Rules json_rules(const Card*) {
    return {.naming = Naming::camel_case,
            .fields = {{
                {.member = "person", .flatten = true},
                {.member = "hint", .write = Write::unless_empty},
                {.member = "aliases", .absent = Absent::keeps_default, .write = Write::unless_empty},
                {.member = "tags", .absent = Absent::keeps_default},
                {.member = "answers", .absent = Absent::keeps_default},
                {.member = "secret", .absent = Absent::keeps_default, .write = Write::never},
                {.member = "seen_at", .name = "seen"},
            }}};
}

constexpr std::string_view kMinimal = R"({"cardId":"c1","firstName":"Mei","lastName":"Li","level":1,"weight":2.5,"mood":"calm","seen":7})";
constexpr std::string_view kMinimalWritten =
    R"({"cardId":"c1","firstName":"Mei","lastName":"Li","level":1,"weight":2.5,"note":null,"tags":[],"answers":{},"at":null,"mood":"calm","shade":null,"seen":7})";

// The minimal record with one member's JSON replaced by raw text (or added).
std::string with(std::string_view key, std::string_view raw) {
    Json base = Json::parse(kMinimal);
    base.erase(std::string(key));
    std::string text = base.dump();
    text.insert(1, "\"" + std::string(key) + "\":" + std::string(raw) + ",");
    return text;
}

std::string without(std::string_view key) {
    Json base = Json::parse(kMinimal);
    base.erase(std::string(key));
    return base.dump();
}

std::string read_show(std::string_view text) {
    const auto card = read_json<Card>(text);
    return card ? "ok: " + write_json(*card) : "error: " + card.error();
}

TEST(RecordJson, WritesDescribedFieldsInOrderWithTheirRules) {
    EXPECT_EQ(write_json(Card{}),
              R"({"cardId":"","firstName":"","lastName":"","level":0,"weight":0.0,"note":null,"tags":[],"answers":{},)"
              R"("at":null,"mood":"calm","shade":null,"seen":0})");

    Card full;
    full.card_id = "c\"1";
    full.person = {"Mei", "Li"};
    full.level = 255;
    full.weight = 1e16;
    full.note = "n";
    full.hint = "h";
    full.aliases = {"a", "b"};
    full.tags = {{"t", false}};
    full.answers = {{"z", {}}, {"a", {"x"}}};
    full.at = Point{3, 4};
    full.mood = Mood::stormy;
    full.shade = Shade::dark;
    full.secret = "never written";
    full.seen_at = 18'446'744'073'709'551'615u;
    EXPECT_EQ(write_json(full),
              R"({"cardId":"c\"1","firstName":"Mei","lastName":"Li","level":255,"weight":1e16,"note":"n","hint":"h",)"
              R"("aliases":["a","b"],"tags":[{"label":"t","shown":false}],"answers":{"a":["x"],"z":[]},)"
              R"("at":{"x":3,"y":4},"mood":"stormy","shade":"dark","seen":18446744073709551615})");

    Tag tag{"t", true};
    EXPECT_EQ(write_json(tag, Writer::Style::pretty), "{\n  \"label\": \"t\",\n  \"shown\": true\n}");
    Writer nested;
    nested.begin_array();
    write_value(nested, Point{1, 2});
    write_value(nested, std::vector<Mood>{Mood::bright});
    nested.end_array();
    EXPECT_EQ(nested.take(), R"([{"x":1,"y":2},["bright"]])");
}

TEST(RecordJson, ReadsStrictlyAndNamesTheFirstFault) {
    struct Case {
        std::string name;
        std::string text;
        std::string want;
    };
    const std::string minimal(kMinimal);
    const std::string ok = "ok: " + std::string(kMinimalWritten);
    const Case cases[] = {
        {"minimal", minimal, ok},
        {"white space around", " \n" + minimal + "\t", ok},
        {"unknown keys ignored", with("extra", R"({"any":[1,null]})"), ok},
        {"keys compared with their case", with("CardId", "1"), ok},
        {"not an object", "[" + minimal + "]", "error: expected an object"},
        {"duplicate key", "{\"cardId\":\"x\"," + minimal.substr(1), "error: duplicate key \"cardId\""},
        {"duplicate key deeper", with("answers", R"({"q":[],"q":[]})"), "error: duplicate key \"q\""},
        {"trailing text", R"({"cardId":"c1"} x)",
         "error: invalid JSON at byte 17: [json.exception.parse_error.101] parse error at line 1, column 17: syntax "
         "error while parsing value - invalid literal; last read: '\"c1\"} x'; expected end of input"},
        {"missing", without("cardId"), "error: cardId: missing"},
        {"missing in a flattened member", without("lastName"), "error: lastName: missing"},
        {"wrong type", with("cardId", "1"), "error: cardId: expected a string"},
        {"null for a text", with("cardId", "null"), "error: cardId: expected a string"},
        {"integer as float", with("level", "1.0"), "error: level: expected an integer from 0 to 255"},
        {"integer with exponent", with("seen", "1e3"), "error: seen: expected an unsigned integer"},
        {"integer with sign", with("level", "-0"), "error: level: expected an integer from 0 to 255"},
        {"integer out of range", with("level", "256"), "error: level: expected an integer from 0 to 255"},
        {"integer as text", with("level", "\"1\""), "error: level: expected an integer from 0 to 255"},
        {"any number for a float", with("weight", "3"),
         R"(ok: {"cardId":"c1","firstName":"Mei","lastName":"Li","level":1,"weight":3.0,"note":null,"tags":[],"answers":{},"at":null,"mood":"calm","shade":null,"seen":7})"},
        {"text for a float", with("weight", "\"3\""), "error: weight: expected a number"},
        {"optional absent", without("note"), ok},
        {"optional null", with("note", "null"), ok},
        {"optional wrong", with("note", "5"), "error: note: expected null or a string"},
        {"omitted when empty, read when present", with("hint", "\"h\""),
         R"(ok: {"cardId":"c1","firstName":"Mei","lastName":"Li","level":1,"weight":2.5,"note":null,"hint":"h","tags":[],"answers":{},"at":null,"mood":"calm","shade":null,"seen":7})"},
        {"list", with("aliases", R"(["a"])"),
         R"(ok: {"cardId":"c1","firstName":"Mei","lastName":"Li","level":1,"weight":2.5,"note":null,"aliases":["a"],"tags":[],"answers":{},"at":null,"mood":"calm","shade":null,"seen":7})"},
        {"list not an array", with("aliases", R"("a")"), "error: aliases: expected an array of strings"},
        {"list element wrong", with("aliases", R"(["a",1])"), "error: aliases: expected an array of strings"},
        {"list of records", with("tags", R"([{"label":"t"}])"),
         R"(ok: {"cardId":"c1","firstName":"Mei","lastName":"Li","level":1,"weight":2.5,"note":null,"tags":[{"label":"t","shown":true}],"answers":{},"at":null,"mood":"calm","shade":null,"seen":7})"},
        {"list of records, element not an object", with("tags", "[5]"), "error: tags: expected an array of objects"},
        {"nested missing", with("tags", R"([{"shown":true}])"), "error: tags.label: missing"},
        {"nested wrong", with("tags", R"([{"label":"t","shown":1}])"), "error: tags.shown: expected a boolean"},
        {"map of lists", with("answers", R"({"q":["a"]})"), R"(ok: {"cardId":"c1","firstName":"Mei","lastName":"Li","level":1,"weight":2.5,"note":null,"tags":[],"answers":{"q":["a"]},"at":null,"mood":"calm","shade":null,"seen":7})"},
        {"map value wrong", with("answers", R"({"q":"a"})"), "error: answers: expected an object of arrays"},
        {"map element wrong", with("answers", R"({"q":[1]})"), "error: answers: expected an object of arrays"},
        {"record as array", with("at", "[1,2]"),
         R"(ok: {"cardId":"c1","firstName":"Mei","lastName":"Li","level":1,"weight":2.5,"note":null,"tags":[],"answers":{},"at":{"x":1,"y":2},"mood":"calm","shade":null,"seen":7})"},
        {"record as array of another length", with("at", "[1]"),
         "error: at: expected null or an object or an array of 2 fields"},
        {"field of a record as array", with("at", "[1,-2]"), "error: at.y: expected an integer from 0 to 4294967295"},
        {"enum", with("mood", "\"bright\""), R"(ok: {"cardId":"c1","firstName":"Mei","lastName":"Li","level":1,"weight":2.5,"note":null,"tags":[],"answers":{},"at":null,"mood":"bright","shade":null,"seen":7})"},
        {"enum as a unit object", with("mood", R"({"stormy":null})"),
         R"(ok: {"cardId":"c1","firstName":"Mei","lastName":"Li","level":1,"weight":2.5,"note":null,"tags":[],"answers":{},"at":null,"mood":"stormy","shade":null,"seen":7})"},
        {"enum unknown name", with("mood", "\"Bright\""), "error: mood: expected a mood"},
        {"enum without the unit form", with("shade", R"({"dark":null})"), "error: shade: expected null or a known name"},
        {"never written, still read", with("secret", "\"s\""), ok},
        {"never written, still checked", with("secret", "1"), "error: secret: expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_show(c.text), c.want) << c.text;
    }
}

TEST(RecordJson, IntegersOfBuiltValuesPassInAnyForm) {
    auto show_point = [](const Json& value, Integers integers) {
        const auto point = read_value<Point>(value, integers);
        return point ? "ok: " + write_json(*point) : "error: " + point.error();
    };
    struct Case {
        std::string name;
        Json value;
        Integers integers;
        std::string want;
    };
    const Json built = {{"x", 1}, {"y", 2}};  // held as signed integers, as code builds them
    ASSERT_TRUE(built["x"].is_number_integer() && !built["x"].is_number_unsigned());
    const Case cases[] = {
        {"signed as written", built, Integers::as_written, "error: x: expected an integer from 0 to 4294967295"},
        {"signed in any form", built, Integers::any_form, R"(ok: {"x":1,"y":2})"},
        {"negative in any form", Json{{"x", -1}, {"y", 2}}, Integers::any_form,
         "error: x: expected an integer from 0 to 4294967295"},
        {"float in any form", Json{{"x", 1.0}, {"y", 2}}, Integers::any_form,
         "error: x: expected an integer from 0 to 4294967295"},
        {"unsigned as written", *json_io::parse_strict("[1,2]"), Integers::as_written, R"(ok: {"x":1,"y":2})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show_point(c.value, c.integers), c.want);
    }
}

struct Moment {
    std::int64_t at = 0;
    std::int32_t offset = 0;
};
BOOST_DESCRIBE_STRUCT(Moment, (), (at, offset))

TEST(RecordJson, SignedIntegersInTheirRange) {
    const auto show_moment = [](std::string_view text) {
        const auto moment = read_json<Moment>(text);
        return moment ? "ok: " + write_json(*moment) : "error: " + moment.error();
    };
    struct Case { std::string_view in; std::string want; };
    const Case cases[] = {
        {R"({"at":-9223372036854775808,"offset":-3})", R"(ok: {"at":-9223372036854775808,"offset":-3})"},
        {R"({"at":9223372036854775807,"offset":2147483647})", R"(ok: {"at":9223372036854775807,"offset":2147483647})"},
        {R"({"at":9223372036854775808,"offset":0})", "error: at: expected a signed 64-bit integer"},
        {R"({"at":0,"offset":2147483648})", "error: offset: expected an integer from -2147483648 to 2147483647"},
        {R"({"at":1.5,"offset":0})", "error: at: expected a signed 64-bit integer"},
        {R"({"at":1e3,"offset":0})", "error: at: expected a signed 64-bit integer"},
        {R"({"at":"1","offset":0})", "error: at: expected a signed 64-bit integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(show_moment(c.in), c.want);
    }
}

struct Wave {};
BOOST_DESCRIBE_STRUCT(Wave, (), ())
constexpr Rules json_rules(const Wave*) { return {.kind = "wave"}; }
struct Note {
    std::string text;
    bool loud = false;
};
BOOST_DESCRIBE_STRUCT(Note, (), (text, loud))
constexpr Rules json_rules(const Note*) {
    return {.kind = "note",
            .fields = {{{.member = "loud", .absent = Absent::keeps_default, .write = Write::unless_empty}}}};
}
struct Turn {
    std::variant<Wave, Note> opener;
    std::optional<std::string> extra;
};
BOOST_DESCRIBE_STRUCT(Turn, (), (opener, extra))
constexpr Rules json_rules(const Turn*) { return {.fields = {{{.member = "extra", .json_text = true}}}}; }

TEST(RecordJson, VariantsByKindAndTextsOfJson) {
    const auto show_turn = [](std::string_view text) {
        const auto turn = read_json<Turn>(text);
        return turn ? "ok: " + write_json(*turn) : "error: " + turn.error();
    };
    struct Case { std::string_view in; std::string want; };
    const Case cases[] = {
        {R"({"opener":{"kind":"wave"}})", R"(ok: {"opener":{"kind":"wave"}})"},
        {R"({"opener":{"kind":"note","text":"hi","loud":false}})", R"(ok: {"opener":{"kind":"note","text":"hi"}})"},
        {R"({"opener":{"text":"hi","kind":"note","loud":true}})", R"(ok: {"opener":{"kind":"note","text":"hi","loud":true}})"},
        {R"({"opener":{"kind":"note"}})", "error: opener.text: missing"},
        {R"({"opener":{"kind":"shout"}})", "error: opener: expected an object of a known kind"},
        {R"({"opener":{"kind":1}})", "error: opener: expected an object of a known kind"},
        {R"({"opener":"wave"})", "error: opener: expected an object of a known kind"},
        // Read back as compact text, keys in byte order.
        {R"({"opener":{"kind":"wave"},"extra":{"z": 1, "a": [true]}})", R"(ok: {"opener":{"kind":"wave"},"extra":{"a":[true],"z":1}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(show_turn(c.in), c.want);
    }

    struct Written { std::optional<std::string> extra; std::string want; };
    const Written written[] = {
        {R"({"z":1,"a":[{"y":2,"b":3}]})", R"({"opener":{"kind":"wave"},"extra":{"z":1,"a":[{"y":2,"b":3}]}})"},
        {"7", R"({"opener":{"kind":"wave"},"extra":7})"},
        {"{", R"({"opener":{"kind":"wave"}})"},
        {"1 2", R"({"opener":{"kind":"wave"}})"},
        {std::nullopt, R"({"opener":{"kind":"wave"}})"},
    };
    for (const auto& w : written) {
        SCOPED_TRACE(w.want);
        EXPECT_EQ(write_json(Turn{Wave{}, w.extra}), w.want);
    }
}

struct Listing {
    std::vector<Tag> tags;
    std::optional<std::uint32_t> limit;
    std::string owner;
};
BOOST_DESCRIBE_STRUCT(Listing, (), (tags, limit, owner))
constexpr Rules json_rules(const Listing*) {
    return {.fields = {{{.member = "tags", .absent = Absent::keeps_default, .lenient = true},
                        {.member = "limit", .lenient = true}}}};
}

TEST(RecordJson, LenientMembersPassOverWhatTheyCannotRead) {
    const auto show_listing = [](std::string_view text) {
        const auto listing = read_json<Listing>(text);
        return listing ? "ok: " + write_json(*listing) : "error: " + listing.error();
    };
    struct Case { std::string_view in; std::string want; };
    const Case cases[] = {
        {R"({"tags":[{"label":"a"},7,{"shown":true},{"label":"b","shown":false}],"limit":2,"owner":"o"})",
         R"(ok: {"tags":[{"label":"a","shown":true},{"label":"b","shown":false}],"limit":2,"owner":"o"})"},
        {R"({"tags":{"label":"a"},"limit":"2","owner":"o"})", R"(ok: {"tags":[],"limit":null,"owner":"o"})"},
        {R"({"limit":4294967296,"owner":"o"})", R"(ok: {"tags":[],"limit":null,"owner":"o"})"},
        // The other members stay strict.
        {R"({"tags":[7]})", "error: owner: missing"},
        {R"({"tags":[],"owner":1})", "error: owner: expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(show_listing(c.in), c.want);
    }
}

// A list file written by hand, whose trailing empty lists may be left out.
struct Shelves {
    std::vector<std::string> top = {"lamp"};
    std::vector<std::string> bottom;
};
BOOST_DESCRIBE_STRUCT(Shelves, (), (top, bottom))
constexpr Rules json_rules(const Shelves*) {
    return {.absent = Absent::keeps_default, .array_form = true, .array_may_end_early = true};
}

TEST(RecordJson, RepeatedKeysAndShortArraysWhereTheReaderAllowsThem) {
    const auto show_shelves = [](std::string_view text, RepeatedKeys keys) {
        const auto shelves = read_json<Shelves>(text, keys);
        return shelves ? "ok: " + write_json(*shelves) : "error: " + shelves.error();
    };
    struct Case { std::string_view in; RepeatedKeys keys; std::string want; };
    const Case cases[] = {
        {R"({"top":["a"],"top":["b"]})", RepeatedKeys::refused, R"(error: duplicate key "top")"},
        {R"({"top":["a"],"top":["b"]})", RepeatedKeys::later_wins, R"(ok: {"top":["b"],"bottom":[]})"},
        {R"({"top":["a"],"top":[1]})", RepeatedKeys::later_wins, "error: top: expected an array of strings"},
        {R"({"top":[]} x)", RepeatedKeys::later_wins, "error: invalid JSON at byte 12: [json.exception.parse_error.101] "
         "parse error at line 1, column 12: syntax error while parsing value - invalid literal; last read: "
         "'\"top\":[]} x'; expected end of input"},
        {"[]", RepeatedKeys::refused, R"(ok: {"top":["lamp"],"bottom":[]})"},
        {R"([["a"]])", RepeatedKeys::refused, R"(ok: {"top":["a"],"bottom":[]})"},
        {R"([["a"],["b"]])", RepeatedKeys::refused, R"(ok: {"top":["a"],"bottom":["b"]})"},
        {R"([[],[],[]])", RepeatedKeys::refused, "error: expected an object or an array of at most 2 fields"},
        {R"([[1]])", RepeatedKeys::refused, "error: top: expected an array of strings"},
        {R"({"bottom":["b"]})", RepeatedKeys::refused, R"(ok: {"top":["lamp"],"bottom":["b"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(show_shelves(c.in, c.keys), c.want);
    }
}

TEST(RecordJson, EnumerationNames) {
    EXPECT_EQ(enum_name(Mood::bright), "bright");
    EXPECT_EQ(enum_name(static_cast<Mood>(9)), "calm");
    EXPECT_EQ(enum_named<Mood>("stormy"), Mood::stormy);
    EXPECT_EQ(enum_named<Mood>("Stormy"), std::nullopt);
}

}  // namespace
}  // namespace tulv::record
