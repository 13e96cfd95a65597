#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace tulv::ascii {
namespace {

TEST(Ascii, HexIdsHaveTheirLengthAndOnlyHexDigits) {
    const std::string lower = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string_view name;
        std::string text;
        std::size_t length;
        bool lower_only;
        bool either_case;
    };
    const Case cases[] = {
        {"32 lower-case digits", lower, 32, true, true},
        {"upper-case letters", "0123456789ABCDEF0123456789abcdef", 32, false, true},
        {"one short", lower.substr(1), 32, false, false},
        {"one over", lower + "0", 32, false, false},
        {"a letter past f", "g" + lower.substr(1), 32, false, false},
        {"a sign", "-" + lower.substr(1), 32, false, false},
        {"a NUL byte", std::string(1, '\0') + lower.substr(1), 32, false, false},
        {"a non-ASCII byte", "\xc3\xa4" + lower.substr(2), 32, false, false},
        {"empty, asked for none", "", 0, true, true},
        {"a digest", std::string(64, 'f'), 64, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_hex_id(c.text, c.length), c.lower_only);
        EXPECT_EQ(is_hex_id(c.text, c.length, HexLetters::either_case), c.either_case);
    }
}

}  // namespace
}  // namespace tulv::ascii
