#include "base/json.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace tulv::json_io {
namespace {

using nlohmann::json;

std::string read_show(std::string_view text) {
    auto r = parse_strict(text);
    if (!r) return "error";
    return write_compact(*r) + (r->is_number_float() ? " float" : r->is_number() ? " int" : "");
}

TEST(StrictReader, RefusesWhatALenientReaderWouldAccept) {
    struct Case { std::string_view in; std::string want; };
    const Case cases[] = {
        {R"({"a":1})", R"({"a":1})"},
        {" \n{\"a\":[1,2]}\t ", R"({"a":[1,2]})"},
        {R"({"a":1,"a":2})", "error"},                 // duplicate key
        {R"({"o":{"k":1,"k":1}})", "error"},            // duplicate key deeper down
        {R"([{"k":1},{"k":2}])", R"([{"k":1},{"k":2}])"},  // same key in sibling objects is fine
        {R"({"a":1} x)", "error"},                      // trailing text
        {R"({"a":1}{})", "error"},
        {"", "error"},
        {"1", "1 int"},
        {"1.0", "1.0 float"},
        {"-0", "0 int"},
        {"1e2", "100.0 float"},
        {"\"\xC3\x28\"", "error"},                      // invalid UTF-8 in a string
        {"[1,]", "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(read_show(c.in), c.want);
    }
}

TEST(StrictReader, NamedTopLevelMapsKeepTheLaterOfARepeatedName) {
    constexpr std::string_view kMaps[] = {"cooldown"};
    const auto read = [&](std::string_view text) {
        auto r = parse_strict(text, kMaps);
        return r ? write_compact(*r) : "error";
    };
    struct Case { std::string_view in; std::string want; };
    const Case cases[] = {
        {R"({"cooldown":{"tap":1,"tap":2}})", R"({"cooldown":{"tap":2}})"},
        {R"({"cooldown":{"tap":{"a":1,"a":2}}})", "error"},  // inside a map's value
        {R"({"cooldown":1,"cooldown":2})", "error"},         // the map's own key
        {R"({"other":{"tap":1,"tap":2}})", "error"},
        {R"({"o":{"cooldown":{"tap":1,"tap":2}}})", "error"},  // deeper than the top
        {R"([{"cooldown":{"tap":1,"tap":2}}])", "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(read(c.in), c.want);
    }
}

// `levels` containers, each the only member of the one around it: arrays,
// objects, or both by turns (an object first).
std::string nested(std::size_t levels, std::string_view kind) {
    std::string open, close;
    for (std::size_t i = 0; i < levels; ++i) {
        const bool object = kind == "objects" || (kind == "mixed" && i % 2 == 0);
        open += object ? R"({"k":)" : "[";
        close.insert(close.begin(), object ? '}' : ']');
    }
    // The innermost holds a text full of brackets, which count for nothing.
    return open + R"("[[{{")" + close;
}

TEST(BothReaders, RefuseNestingDeeperThanTheLimitWhileReading) {
    const std::string refused = "JSON nested deeper than 64 levels";
    struct Case { std::string name; std::string text; std::string want; };
    std::vector<Case> cases;
    for (const std::string_view kind : {"arrays", "objects", "mixed"}) {
        cases.push_back({std::string(kind) + " 63", nested(63, kind), "ok"});
        cases.push_back({std::string(kind) + " 64", nested(64, kind), "ok"});
        cases.push_back({std::string(kind) + " 65", nested(65, kind), refused});
    }
    // Refused at the 65th bracket: the rest is never read, so a text that
    // would fail later fails for its depth, and the answer of the proxy
    // (200 kB, 100,000 levels, under the answer limit) costs nothing.
    cases.push_back({"65 levels, then garbage", std::string(65, '[') + "}}}", refused});
    cases.push_back({"100,000 levels in a member",
                     R"({"deep":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}", refused});
    // Brackets inside texts and keys are no nesting.
    cases.push_back({"brackets in texts", R"({"[[[[":")" + std::string(200, '[') + R"("})", "ok"});
    cases.push_back({"siblings are no deeper", "[" + nested(63, "arrays") + "," + nested(63, "objects") + "]", "ok"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& read : {&parse_lenient, static_cast<Result<Value> (*)(std::string_view)>(&parse_strict)}) {
            const auto r = read(c.text);
            EXPECT_EQ(r ? std::string("ok") : r.error(), c.want);
            // What is accepted can be written out again.
            if (r) {
                EXPECT_EQ(*read(write_compact(*r)), *r);
            }
        }
    }
}

TEST(LenientReader, KeepsTheLaterOfARepeatedKeyAndRefusesWhatIsNotJson) {
    struct Case { std::string_view in; std::string want; };
    const Case cases[] = {
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"({"o":{"k":[1],"k":{"x":1}}})", R"({"o":{"k":{"x":1}}})"},
        {R"({"a":1} x)", "error"},
        {"", "error"},
        {"\"\xC3\x28\"", "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const auto r = parse_lenient(c.in);
        EXPECT_EQ(r ? write_compact(*r) : "error", c.want);
    }
}

TEST(StrictReader, ReadsTheArrayFormOfARecord) {
    auto object = record_object(json::array({"pet", 3}), {"label", "count"});
    ASSERT_TRUE(object);
    EXPECT_EQ(write_compact(*object), R"({"count":3,"label":"pet"})");
    EXPECT_FALSE(record_object(json::array({"pet"}), {"label", "count"}));
    EXPECT_FALSE(record_object(json("pet"), {"label"}));
}

TEST(FloatWriter, ShortestRoundTripInTheSystemsSpelling) {
    struct Case { double in; std::string_view want; };
    const Case cases[] = {
        {1.0, "1.0"},
        {0.0, "0.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {1.5e-7, "1.5e-7"},
        {1e-5, "0.00001"},
        {1.5e300, "1.5e300"},
        {1734567890123.456, "1734567890123.456"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(format_double(c.in), c.want);
        if (c.want != "null") {
            EXPECT_EQ(std::strtod(std::string(c.want).c_str(), nullptr), c.in);
        }
    }
}

TEST(Writer, EscapesOnlyWhatJsonRequires) {
    const json value = {{"b", "q\"\\/\n\x01 你好"}, {"a", json::array({1.0, 2, nullptr, true})}};
    EXPECT_EQ(write_compact(value), R"({"a":[1.0,2,null,true],"b":"q\"\\/\n\u0001 你好"})");
}

TEST(Writer, PrettyPrintsWithTwoSpaces) {
    const json value = {{"a", json::array({1, 2})}, {"e", json::object()}, {"l", json::array()}};
    EXPECT_EQ(write_pretty(value), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"e\": {},\n  \"l\": []\n}");
}

}  // namespace
}  // namespace tulv::json_io
