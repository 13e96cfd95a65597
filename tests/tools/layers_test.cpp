#include "tools/layers/layers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/test_helpers.h"

namespace tulv::tools::layers {
namespace {

using testing::TempDir;

constexpr std::string_view kOrder = R"(# bottom first
base
os log
app
platform os
forbid asio::detached
forbid nlohmann::json::parse in base
)";

std::string run(const std::map<std::string, std::string>& files, std::string_view order_text) {
    TempDir dir;
    for (const auto& [path, text] : files) {
        std::filesystem::create_directories((dir.path() / path).parent_path());
        std::ofstream(dir.path() / path) << text;
    }
    const auto order = parse_order(order_text);
    if (!order) return "order: " + order.error();
    std::string out;
    for (const auto& finding : check_tree(dir.path(), *order)) out += finding.where + ": " + finding.what + "\n";
    return out;
}

TEST(LayerCheck, FindsWhatPointsUp) {
    struct Case {
        std::string_view name;
        std::map<std::string, std::string> files;
        std::string want;
    };
    const Case cases[] = {
        {"down and within a folder pass",
         {{"base/a.h", "#pragma once\n"},
          {"os/b.cpp", "#include \"os/b.h\"\n#include \"base/a.h\"\n#include <vector>\n"},
          {"app/c.cpp", "#  include \"os/b.h\"\n#include \"log/d.h\"\n"},
          {"main.cpp", "#include \"app/c.h\"\n"}},
         ""},
        {"an include up is named with its line",
         {{"base/a.cpp", "// x\n\n#include \"app/c.h\"\n"}, {"app/c.h", ""}},
         "base/a.cpp:3: base includes app/c.h, but app is not below base\n"},
        {"folders of one rank do not include each other",
         {{"os/b.cpp", "#include \"log/d.h\"\n"}, {"log/d.h", "#include \"os/b.h\"\n"}},
         "log/d.h:1: log includes os/b.h, but os is not below log\n"
         "os/b.cpp:1: os includes log/d.h, but log is not below os\n"},
        {"a folder the order does not name",
         {{"new/x.cpp", "#include \"base/a.h\"\n"}, {"base/a.cpp", "#include \"new/x.h\"\n"}},
         "base/a.cpp:1: the folder new has no place in the layer order\n"
         "new/x.cpp: the folder new has no place in the layer order\n"},
        {"platform code outside the platform folders",
         {{"os/screen_linux.cpp", ""}, {"app/run_linux.cpp", ""}},
         "app/run_linux.cpp: platform code belongs in os\n"},
        {"forbidden forms, except where allowed and in comments",
         {{"base/json.cpp", "auto v = nlohmann::json::parse(text);\n"},
          {"os/f.cpp", "co_spawn(ex, task(), asio::detached);  // x\n// never asio::detached\n"},
          {"log/g.cpp", "auto v = nlohmann::json::parse(text);\n"}},
         "log/g.cpp:1: nlohmann::json::parse belongs in base\n"
         "os/f.cpp:1: asio::detached is not used in this program\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.files, kOrder), c.want);
    }
}

TEST(LayerCheck, OwedIncludesOnlyShrink) {
    const std::string order = std::string(kOrder) +
                              "owed app/c.h from base/a.cpp\nowed app/d.h from base/a.cpp\n"
                              "owed app/run_linux.cpp\nowed app/gone_linux.cpp\n";
    // The owed include and platform file stand; a second include, not
    // owed, fails; an owed line whose include or file is gone fails too.
    EXPECT_EQ(run({{"base/a.cpp", "#include \"app/c.h\"\n#include \"app/e.h\"\n"}, {"app/run_linux.cpp", ""}}, order),
              "base/a.cpp:2: base includes app/e.h, but app is not below base\n"
              "app/gone_linux.cpp: is no longer outside the platform folders: remove its owed line\n"
              "base/a.cpp: no longer includes app/d.h upward: remove its owed line\n");
}

TEST(LayerCheck, RefusesABrokenOrder) {
    struct Case {
        std::string_view text;
        std::string want;
    };
    const Case cases[] = {
        {"base\nos base\n", "order: line 2: base is already placed"},
        {"base\nforbid x in\n", "order: line 2: forbid <text> [in <folder>...]"},
        {"base\nowed a.h base/x.cpp\n", "order: line 2: owed <include> from <file>"},
        {"# nothing\n", "order: the layer order names no folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run({}, c.text), c.want);
    }
}

// The build runs the same check; here it also shows under the tests' name.
TEST(LayerCheck, TheProgramKeepsItsOrder) {
    const std::filesystem::path root = TULV_SOURCE_DIR;
    const std::filesystem::path src = root / "src";
    const auto order = parse_order(testing::read_text(root / "tools/layers/order.txt"));
    ASSERT_TRUE(order) << order.error();
    std::string out;
    for (const auto& finding : check_tree(src, *order)) out += finding.where + ": " + finding.what + "\n";
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace tulv::tools::layers
