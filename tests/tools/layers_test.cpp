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
toolkit gtk/ X11/
forbid asio::detached
forbid nlohmann::json::parse in base
forbid-in-headers nlohmann/json.hpp in base/record.h
forbid-in-files std::function context.h
)";

std::string program_order() { return testing::read_text(testing::source_tree() / "tools/layers/order.txt"); }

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

// A tree of files and the findings it should give.
struct TreeCase {
    std::string_view name;
    std::map<std::string, std::string> files;
    std::string want;
};

TEST(LayerCheck, FindsWhatPointsUp) {
    const TreeCase cases[] = {
        {"down and within a folder pass",
         {{"base/a.h", "#pragma once\n"},
          {"os/b.cpp", "#include \"os/b.h\"\n#include \"base/a.h\"\n#include <vector>\n"},
          {"app/c.cpp", "#  include \"os/b.h\"\n#include \"log/d.h\"\n"},
          {"main.cpp", "#include \"app/c.h\"\n"}},
         ""},
        {"an include up is named with its line",
         {{"base/a.cpp", "// x\n\n#include \"app/c.h\"\n"}, {"app/c.h", ""}},
         "base/a.cpp:3: base includes app/c.h, but app is not below base\n"},
        {"an angle-bracket include of a file of src/ is one of ours",
         {{"base/a.cpp", "#include <app/c.h>\n#include <os/not_here.h>\n"}, {"app/c.h", ""}},
         "base/a.cpp:1: base includes app/c.h, but app is not below base\n"},
        {"toolkit headers only in platform files",
         {{"os/screen.h", "#include <gtk/gtk.h>\n"},
          {"os/screen_linux.cpp", "#include <gtk/gtk.h>\n#include <X11/Xlib.h>\n"},
          {"os/x_linux.h", "#include <X11/Xlib.h>\n"},
          {"log/g.cpp", "#include \"X11/Xutil.h\"\n#include <gdk/gdk.h>\n"}},
         "log/g.cpp:1: X11/Xutil.h is a toolkit header: only platform files (*_linux.cpp, *_linux.h) include it\n"
         "os/screen.h:1: gtk/gtk.h is a toolkit header: only platform files (*_linux.cpp, *_linux.h) include it\n"},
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
          {"log/g.cpp", "auto v = nlohmann::json::parse(text);\nauto w = nlohmann::json :: parse (text);\n"}},
         "log/g.cpp:1: nlohmann::json::parse belongs in base\n"
         "log/g.cpp:2: nlohmann::json::parse belongs in base\n"
         "os/f.cpp:1: asio::detached is not used in this program\n"},
        {"a form refused in headers, except in the one file allowed",
         {{"base/record.h", "#include <nlohmann/json.hpp>\n"},
          {"base/value.h", "#include <nlohmann/json.hpp>\n"},
          {"log/g.cpp", "#include <nlohmann/json.hpp>\n"}},
         "base/value.h:1: nlohmann/json.hpp belongs in base/record.h\n"},
        {"a form refused in files of one name only",
         {{"os/context.h", "struct Context {\n    std::function<void()> done;\n};\n"},
          {"log/context.h", "// not a std::function here\n"},
          {"os/my_context.h", "std::function<void()> done;\n"},
          {"log/context.cpp", "std::function<void()> done;\n"}},
         "os/context.h:2: std::function is not used in a context.h\n"},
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
        {"base\nforbid x in\n", "order: line 2: forbid <text> [in <folder or file>...]"},
        {"base\nforbid-in-headers\n", "order: line 2: forbid-in-headers <text> [in <folder or file>...]"},
        {"base\nowed a.h base/x.cpp\n", "order: line 2: owed <include> from <file>"},
        {"base\nforbid-in-files std::function\n", "order: line 2: forbid-in-files <text> <file name>"},
        {"# nothing\n", "order: the layer order names no folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run({}, c.text), c.want);
    }
}

// The program's own order file refuses each fault it is there to keep out.
TEST(LayerCheck, TheProgramsOrderRefusesPlantedFaults) {
    const TreeCase cases[] = {
        {"an upward include in angle brackets",
         {{"base/a.cpp", "#include <app/app.h>\n"}, {"app/app.h", ""}},
         "base/a.cpp:1: base includes app/app.h, but app is not below base\n"},
        {"a system header that shares a folder's name", {{"drops/a.cpp", "#include <net/if.h>\n"}}, ""},
        {"a toolkit header outside the platform files",
         {{"pet/look.h", "#include <gtk/gtk.h>\n"},
          {"os/window_linux.cpp", "#include <webkit2/webkit2.h>\n#include <curl/curl.h>\n"}},
         "pet/look.h:1: gtk/gtk.h is a toolkit header: only platform files (*_linux.cpp, *_linux.h) include it\n"},
        {"nlohmann's parse written with a space",
         {{"game/x.cpp", "auto v = json::parse (text);\n"}},
         "game/x.cpp:1: json::parse( belongs in base\n"},
        {"the lenient parse outside the record reader",
         {{"game/x.cpp", "auto v = json_io::parse_lenient(text);\n"},
          {"base/record_json.h", "const Json value = TRY(json_io::parse_lenient(text));\n"}},
         "game/x.cpp:1: parse_lenient( belongs in base\n"},
        {"an ordered free value", {{"game/x.cpp", "nlohmann::ordered_json body;\n"}},
         "game/x.cpp:1: ordered_json is not used in this program\n"},
        {"a body written key by key",
         {{"game/x.cpp", "json_io::OrderedWriter out;\nout.begin_object();\n"},
          {"base/record_json.h", "using Writer = json_io::OrderedWriter;\n"}},
         "game/x.cpp:1: OrderedWriter belongs in base\n"},
        {"a function filled at wiring in a folder's record",
         {{"game/context.h", "struct Context {\n    std::function<void()> done;\n};\n"},
          {"game/wiring.h", "std::function<void()> done;\n"}},
         "game/context.h:2: std::function is not used in a context.h\n"},
        {"a parse whose reason is thrown away",
         {{"game/x.cpp", "const json v = json_io::parse_lenient(text).value_or(nullptr);\n"}},
         "game/x.cpp:1: parse_lenient( belongs in base\n"
         "game/x.cpp:1: ).value_or(nullptr) is not used in this program\n"},
        {"the full JSON header in a header",
         {{"game/x.h", "#include <nlohmann/json.hpp>\n#include <nlohmann/json_fwd.hpp>\n"},
          {"game/x.cpp", "#include <nlohmann/json.hpp>\n"},
          {"base/record_json.h", "#include <nlohmann/json.hpp>\n"}},
         "game/x.h:1: nlohmann/json.hpp belongs in base/record_json.h\n"},
        {"a private copy of text_member",
         {{"game/x.cpp", "const std::string* text_member(const json& v, std::string_view key) {\n"
                         "const auto* id = json_io::text_member(v, \"id\");\n"},
          {"base/json.cpp", "const std::string* text_member(const Value& value, std::string_view key) {\n"}},
         "game/x.cpp:1: text_member(const belongs in base\n"},
        {"a member read that throws",
         {{"game/x.cpp", "const auto id = reply.at(\"id\");\nconst auto first = list.at(0);\n"}},
         "game/x.cpp:1: .at(\" is not used in this program\n"},
        {"a member read that throws, through a pointer",
         {{"game/x.cpp", "const auto id = reply->at(\"id\");\nconst auto first = list->at(0);\n"}},
         "game/x.cpp:1: ->at(\" is not used in this program\n"},
        {"a member asked for before it is read",
         {{"game/x.cpp", "if (reply.contains(\"id\")) use(reply[\"id\"]);\nif (ids.contains(id)) return;\n"}},
         "game/x.cpp:1: contains(\" is not used in this program\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.files, program_order()), c.want);
    }
}

// The build runs the same check; here it also shows under the tests' name.
TEST(LayerCheck, TheProgramKeepsItsOrder) {
    const std::filesystem::path src = testing::source_tree() / "src";
    const auto order = parse_order(program_order());
    ASSERT_TRUE(order) << order.error();
    std::string out;
    for (const auto& finding : check_tree(src, *order)) out += finding.where + ": " + finding.what + "\n";
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace tulv::tools::layers
