// The launcher of the checks that parse each source alone (cmake/parse_only):
// the parse ends at a sentinel written after the file's own text, and only a
// parse whose first error is that sentinel passes. Run with the real compiler
// on small files, the sentinel read from where the build defines it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <string_view>

#include "support/test_helpers.h"

namespace tulv {
namespace {

using tulv::testing::TempDir;

// The sentinel line as cmake/sources_alone.cmake writes it into each check.
std::string sentinel_line() {
    const std::string cmake = tulv::testing::read_text(tulv::testing::source_tree() / "cmake/sources_alone.cmake");
    std::smatch found;
    if (!std::regex_search(cmake, found, std::regex(R"re(set\(TULV_PARSE_SENTINEL "((?:[^"\\]|\\.)*)"\))re"))) {
        return "";
    }
    return std::regex_replace(found[1].str(), std::regex(R"(\\")"), "\"");
}

struct ParseCase {
    std::string_view name;
    std::string_view text;
    std::string_view flags;
    bool passes;
    std::string_view shown;  // what the launcher must print ("" for nothing to look for)
};

TEST(ParseOnly, PassesOnlyAParseThatReachedTheSentinel) {
    const std::string sentinel = sentinel_line();
    ASSERT_NE(sentinel, "") << "no TULV_PARSE_SENTINEL in cmake/sources_alone.cmake";
    const ParseCase cases[] = {
        {"a file that parses to its end", "int f() { return 1; }\n", "-Wall -Werror", true, ""},
        {"a name it never declared", "int f() { return g(); }\n", "-Wall -Werror", false, "was not declared"},
        {"a member of a type it only declared", "struct S; int f(S& s) { return s.n; }\n", "-Werror", false,
         "incomplete type"},
        {"a warning where warnings are not errors is shown", "int f() { int unused = 0; return 1; }\n", "-Wall",
         true, "unused variable"},
        {"the same warning as an error", "int f() { int unused = 0; return 1; }\n", "-Wall -Werror", false,
         "unused variable"},
    };
    const auto launcher = tulv::testing::source_tree() / "cmake/parse_only";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        tulv::testing::write_file(dir.path() / "file.cpp", std::string(c.text));
        tulv::testing::write_file(dir.path() / "check.cpp", "#include \"file.cpp\"\n" + sentinel + "\n");
        const auto object = dir.path() / "check.o";
        const auto said = dir.path() / "said.txt";
        const std::string command = "LC_ALL=C " + launcher.string() + " c++ -std=c++23 " + std::string(c.flags) +
                                    " -fsyntax-only -Wfatal-errors -o " + object.string() + " -c " +
                                    (dir.path() / "check.cpp").string() + " 2>" + said.string();
        EXPECT_EQ(tulv::testing::run_command(command), c.passes);
        EXPECT_EQ(std::filesystem::exists(object), c.passes) << "the object stands for a parse that passed";
        const std::string shown = tulv::testing::read_text(said);
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        if (c.passes) {
            EXPECT_EQ(shown.find("static assertion failed"), std::string::npos) << "the sentinel is not shown";
        }
    }
}

}  // namespace
}  // namespace tulv
