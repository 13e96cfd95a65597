#include "base/utf8.h"

#include <gtest/gtest.h>

namespace tulv::utf8 {
namespace {

TEST(Utf8, CountsScalarValuesNotBytes) {
    struct Case { std::string_view text; std::size_t length; bool valid; };
    const Case cases[] = {
        {"", 0, true},
        {"abc", 3, true},
        {"你好", 2, true},
        {"\xF0\x9F\x98\x80", 1, true},        // one emoji outside the BMP
        {"\xED\xA0\x80", 3, false},           // a surrogate is not a scalar value
        {"\xC0\xAF", 2, false},               // overlong form
        {"a\xE4\xBD", 3, false},              // cut sequence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(length(c.text), c.length);
        EXPECT_EQ(is_valid(c.text), c.valid);
    }
}

TEST(Utf8, CutsOnlyAtScalarBoundaries) {
    const std::string_view text = "a你好b";  // 1 + 3 + 3 + 1 bytes
    EXPECT_EQ(take_scalars(text, 2), "a你");
    EXPECT_EQ(take_scalars(text, 10), text);
    EXPECT_EQ(take_bytes(text, 3), "a");
    EXPECT_EQ(take_bytes(text, 4), "a你");
    EXPECT_EQ(take_bytes(text, 0), "");
    EXPECT_EQ(take_bytes("\xF0\x9F\x98\x80", 3), "");
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
    struct Case { std::string_view in; std::string_view out; };
    const Case cases[] = {
        {"  a b  ", "a b"},
        {"\t\n a\r", "a"},
        {"\xC2\xA0name\xE3\x80\x80", "name"},  // no-break space, ideographic space
        {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},  // zero-width space is not White_Space
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tulv::utf8
