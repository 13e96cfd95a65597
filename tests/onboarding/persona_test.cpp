// The persona a page saves: any shape passes (the service judges it), only
// its size is bounded.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "onboarding/persona.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

// A text member that makes the whole value's compact text exactly `bytes`
// long: {"t":"…"} is 8 bytes around the text.
json of_size(std::size_t bytes) { return json{{"t", std::string(bytes - 8, 'x')}}; }

TEST(Persona, AnyShapePassesUpToItsSize) {
    struct Case {
        const char* name;
        json persona;
        std::string want;
    };
    const Case cases[] = {
        {"a record without the keys the pages write", json{{"bond", "enemy"}}, "ok"},
        {"a number", 7, "ok"},
        {"null", nullptr, "ok"},
        {"a list", json::array({1, "two"}), "ok"},
        {"at the limit", of_size(onboarding::kPersonaByteLimit), "ok"},
        {"one byte over", of_size(onboarding::kPersonaByteLimit + 1), "error: the persona is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(onboarding::check_persona(c.persona)), c.want);
    }
}

}  // namespace
}  // namespace tulv::testing
