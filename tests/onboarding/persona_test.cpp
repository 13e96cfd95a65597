// The persona a page saves: its record's shape and the limits of its custom
// part, counted in code points.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "onboarding/persona.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

json example_pairs(std::size_t count, std::size_t length) {
    json pairs = json::array();
    for (std::size_t i = 0; i < count; ++i)
        pairs.push_back({{"user", repeat("问", length)}, {"her", repeat("x", length)}});
    return pairs;
}

// Every text at its limit, the speech in characters outside the basic plane
// (four bytes, two UTF-16 units, one code point each).
json full_persona() {
    return json{{"talkStyle", "custom"},
                {"bond", "romance"},
                {"role", "muse"},
                {"voice", ""},
                {"custom",
                 {{"speech", repeat("😀", 800)},
                  {"examples", example_pairs(6, 200)},
                  {"personality", repeat("p", 1500)},
                  {"background", repeat("背", 1500)},
                  {"relationship", repeat("r", 800)},
                  {"nickname", repeat("小", 20)},
                  {"notes", repeat("n", 800)}}}};
}

json changed(json persona, const json::json_pointer& at, json value) {
    persona[at] = std::move(value);
    return persona;
}

json without(json persona, const char* member) {
    persona.erase(member);
    return persona;
}

TEST(Persona, PassesWithinItsLimitsAndRefusesTheFirstFault) {
    struct Case {
        const char* name;
        json persona;
        std::string want;
    };
    using P = json::json_pointer;
    const Case cases[] = {
        {"every text at its limit", full_persona(), "ok"},
        {"members it does not name pass",
         changed(changed(full_persona(), P("/card"), {{"v", 2}}), P("/custom/mood"), 3), "ok"},
        {"a blank speech with a style of the survey",
         changed(changed(full_persona(), P("/talkStyle"), "gentle"), P("/custom/speech"), " "), "ok"},
        {"friend without role, no examples",
         changed(changed(changed(full_persona(), P("/bond"), "friend"), P("/role"), ""), P("/custom/examples"),
                 json::array()),
         "ok"},
        {"not an object", 7, "error: expected a persona object"},
        {"null", nullptr, "error: expected a persona object"},
        {"talk style not a text", changed(full_persona(), P("/talkStyle"), 1), "error: `talkStyle` is not a text"},
        {"no voice", without(full_persona(), "voice"), "error: `voice` is missing"},
        {"another bond", changed(full_persona(), P("/bond"), "enemy"),
         "error: `bond` is neither `friend` nor `romance`"},
        {"no custom part", without(full_persona(), "custom"), "error: `custom` is missing"},
        {"custom part a text", changed(full_persona(), P("/custom"), "x"), "error: `custom` is not an object"},
        {"speech one over", changed(full_persona(), P("/custom/speech"), repeat("😀", 801)),
         "error: `custom.speech` is longer than 800 code points"},
        {"background one over", changed(full_persona(), P("/custom/background"), repeat("背", 1501)),
         "error: `custom.background` is longer than 1500 code points"},
        {"nickname one over", changed(full_persona(), P("/custom/nickname"), repeat("小", 21)),
         "error: `custom.nickname` is longer than 20 code points"},
        {"notes a number", changed(full_persona(), P("/custom/notes"), 5), "error: `custom.notes` is not a text"},
        {"seven pairs", changed(full_persona(), P("/custom/examples"), example_pairs(7, 1)),
         "error: `custom.examples` holds more than 6 pairs"},
        {"examples an object", changed(full_persona(), P("/custom/examples"), json::object()),
         "error: `custom.examples` is not a list"},
        {"a pair that is a text", changed(full_persona(), P("/custom/examples/2"), "hi"),
         "error: `custom.examples.2` is not an object"},
        {"her line one over", changed(full_persona(), P("/custom/examples/5/her"), repeat("x", 201)),
         "error: `custom.examples.5.her` is longer than 200 code points"},
        {"a pair without her line", changed(full_persona(), P("/custom/examples/0"), {{"user", "hi"}}),
         "error: `custom.examples.0.her` is missing"},
        {"custom style, blank speech", changed(full_persona(), P("/custom/speech"), " \n\u3000"),
         "error: `custom.speech` is blank while the talk style is custom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(onboarding::check_persona(c.persona)), c.want);
    }
}

}  // namespace
}  // namespace tulv::testing
