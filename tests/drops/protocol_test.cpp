#include "drops/protocol.h"

#include <gtest/gtest.h>

namespace tulv::drops {
namespace {

std::string show(const std::map<std::string, std::string>& query) {
    std::string out;
    for (const auto& [key, value] : query) out += "[" + key + "]=[" + value + "] ";
    return out;
}

TEST(LanQuery, DecodesPairsAsAFormAndSkipsWhatItCannotRead) {
    struct Case {
        std::string_view in;
        std::string want;
    };
    const Case cases[] = {
        {"", ""},
        {"token=abc&id=f1", "[id]=[f1] [token]=[abc] "},
        {"id=one&id=two", "[id]=[two] "},
        {"flag", "[flag]=[] "},
        {"=v", "[]=[v] "},
        {"&&id=1&", "[id]=[1] "},
        {"id=x+y%2B%41%2b", "[id]=[x y+A+] "},
        {"k%3D=v%26w", "[k=]=[v&w] "},
        {"id=1=2", "[id]=[1=2] "},
        {"id=%e4%BD%a0", "[id]=[你] "},
        {"id=a b", "[id]=[a b] "},
        {std::string_view("id=%00", 6), std::string("[id]=[\0] ", 9)},
        // A "%" without two hex digits drops its pair alone, key or value.
        {"id=%4&ok=1", "[ok]=[1] "},
        {"id=%zz&ok=1", "[ok]=[1] "},
        {"id=1&ok=%", "[id]=[1] "},
        {"%G1=1&ok=2", "[ok]=[2] "},
        {"id=1&id=%G1", "[id]=[1] "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(show(parse_query(c.in)), c.want);
    }
}

}  // namespace
}  // namespace tulv::drops
