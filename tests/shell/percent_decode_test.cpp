#include "shell/percent_decode.h"

#include <gtest/gtest.h>

namespace tulv::shell {
namespace {

TEST(PercentDecode, StrictAndLenient) {
    struct Case {
        std::string_view in;
        std::optional<std::string> strict;
        std::string lenient;
    };
    const Case cases[] = {
        {"a%20b", "a b", "a b"},
        {"%2Fhome%2f", "/home/", "/home/"},
        {"%E4%BD%A0", "你", "你"},
        {"100%", std::nullopt, "100%"},
        {"%4", std::nullopt, "%4"},
        {"%zz", std::nullopt, "%zz"},
        {"a%00b", std::nullopt, std::string("a\0b", 3)},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(percent_decode(c.in), c.strict);
        EXPECT_EQ(percent_decode_lenient(c.in), c.lenient);
    }
}

}  // namespace
}  // namespace tulv::shell
