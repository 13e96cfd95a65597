#include "account/system_header.h"

#include <gtest/gtest.h>

namespace tulv::account {
namespace {

TEST(SystemHeader, NamesLinuxWithPrintableAsciiOnly) {
    struct Case {
        std::string name;
        std::optional<std::string_view> release;
        std::optional<std::string> want;
    };
    const std::string long_release(200, 'r');
    const Case cases[] = {
        {"release", "6.1.0-18-amd64", "Linux 6.1.0-18-amd64; "},
        {"parentheses removed", "6.1 (build 7)", "Linux 6.1 build 7; "},
        {"control and non-ASCII dropped", "6.1\t\x7f-\xc3\xa9x\n", "Linux 6.1-x; "},
        {"cut to 128 bytes", long_release, "Linux " + long_release.substr(0, 122)},
        {"no release", std::nullopt, std::nullopt},
        {"empty release", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(system_header_value(c.release), c.want);
    }
    const auto here = system_header_value(kernel_release());
    ASSERT_TRUE(here);
    EXPECT_TRUE(here->starts_with("Linux ")) << *here;
}

}  // namespace
}  // namespace tulv::account
