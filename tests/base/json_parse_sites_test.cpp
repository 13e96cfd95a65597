// Outside input meets only the readers of base/json.h, which refuse nesting
// too deep for the writers' stacks and, strictly, repeated keys and trailing
// text. nlohmann's own parse knows neither limit, so only base/ calls it;
// this walks src/ and names every other call by file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Files that may still call it, each with its reason. Empty: keep it so.
const std::vector<std::string> kAllowed = {};

bool calls_parse(const std::string& line) {
    static const std::regex kCall(R"((^|[^A-Za-z0-9_])(nlohmann::)?(json|Json|ordered_json)::parse\s*\()");
    return std::regex_search(line, kCall);
}

std::vector<std::string> parse_calls(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
        if (!entry.is_regular_file()) continue;
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string relative = entry.path().lexically_relative(root).generic_string();
        if (relative.starts_with("src/base/")) continue;
        if (std::ranges::find(kAllowed, relative) != kAllowed.end()) continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if (calls_parse(line)) found.push_back(relative + ":" + std::to_string(number) + ": " + line);
    }
    std::ranges::sort(found);
    return found;
}

TEST(JsonParseSites, TheSearchKnowsTheSpellings) {
    struct Case {
        std::string line;
        bool call;
    };
    const Case cases[] = {
        {"    const auto v = nlohmann::json::parse(body, nullptr, false);", true},
        {"auto offer = json::parse(text);", true},
        {"std::optional<Json> body = Json::parse (text);", true},
        {"nlohmann::ordered_json::parse(text)", true},
        {"const auto v = json_io::parse_strict(text);", false},
        {"auto q = parse_query(text);", false},
        {"my_json::parse(text)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(calls_parse(c.line), c.call);
    }
}

TEST(JsonParseSites, OnlyBaseCallsTheUnlimitedParser) {
    const char* source = std::getenv("TULV_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "TULV_SOURCE_DIR must name the source tree";
    ASSERT_TRUE(fs::is_directory(fs::path(source) / "src"));
    const auto calls = parse_calls(source);
    std::string listed;
    for (const auto& call : calls) listed += call + "\n";
    EXPECT_TRUE(calls.empty()) << "use json_io::parse_strict or the record reader instead:\n" << listed;
}

}  // namespace
