#include "desktop/attention_settings.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"

namespace tulv::desktop::attention_settings {
namespace {

using Names = std::vector<std::string>;

TEST(AttentionSettingsFile, ReadsTheFormsItAllows) {
    const Names builtin = foreground_ignore_list();
    struct Case {
        std::string_view text;
        std::optional<AttentionSettings> want;  // none: malformed
    };
    const Case cases[] = {
        {"{}", AttentionSettings{builtin, {}, {}}},
        {R"({"other": 1})", AttentionSettings{builtin, {}, {}}},
        {R"({"ignore_processes": ["editor"]})", AttentionSettings{{"editor"}, {}, {}}},
        {R"({"ignore_titles": ["Private"], "only_processes": ["browser"]})",
         AttentionSettings{builtin, {"Private"}, {"browser"}}},
        {R"([["a"], ["b"]])", AttentionSettings{{"a"}, {"b"}, {}}},
        {R"([])", AttentionSettings{builtin, {}, {}}},
        {R"([[], ["t"], ["p"]])", AttentionSettings{{}, {"t"}, {"p"}}},
        {R"([[], [], [], []])", std::nullopt},
        {R"([["a"], "b"])", std::nullopt},
        {R"({"ignore_titles": null})", std::nullopt},
        {R"({"ignore_titles": "Private"})", std::nullopt},
        {R"({"ignore_titles": [1]})", std::nullopt},
        {R"({"ignore_titles": [], "ignore_titles": []})", std::nullopt},
        {R"({} x)", std::nullopt},
        {R"("ignore")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parse_attention_settings(c.text);
        EXPECT_EQ(got ? std::optional(*got) : std::nullopt, c.want);
    }
}

TEST(AttentionSettingsFile, LoadsDefaultsOrSaysWhatIsWrong) {
    testing::TempDir dir;
    EXPECT_EQ(load_attention_settings(dir.path()), default_attention_settings());
    testing::write_file(dir / "config/attention.json", R"({"ignore_titles": "x"})");
    EXPECT_EQ(testing::error_text(load_attention_settings(dir.path())), kMalformed);
    testing::write_file(dir / "config/attention.json", "{\"ignore_titles\": [\"\xff\"]}");
    EXPECT_EQ(testing::error_text(load_attention_settings(dir.path())), kCannotRead);
}

TEST(AttentionFilters, DecideWhatMayBeSeen) {
    struct Case {
        std::string_view name;
        AttentionSettings settings;
        ForegroundWindow window;
        bool passes;
    };
    const AttentionSettings defaults = default_attention_settings();
    const Case cases[] = {
        {"a password manager by default", defaults, {"KeePassXC", "db", "KeePassXC"}, false},
        {"the desktop shell by default", defaults, {"", "", "gnome-shell"}, false},
        {"an editor by default", defaults, {"Editor", "notes", "editor"}, true},
        {"own list replaces the built-in one", {{"editor"}, {}, {}}, {"KeePassXC", "db", "keepassxc"}, true},
        {"own list ignores the editor", {{"Editor"}, {}, {}}, {"Editor", "notes", "editor"}, false},
        {"title text, case-sensitive", {{}, {"Private"}, {}}, {"Editor", "Private notes - Editor", "editor"}, false},
        {"other case of the title", {{}, {"Private"}, {}}, {"Editor", "private notes", "editor"}, true},
        {"an empty title text ignores nothing", {{}, {""}, {}}, {"Editor", "notes", "editor"}, true},
        {"only the listed process", {{}, {}, {"browser"}}, {"Editor", "notes", "editor"}, false},
        {"the listed process", {{}, {}, {"Browser"}}, {"Web", "news", "browser"}, true},
        {"the app name is never tested", {{"Editor"}, {}, {}}, {"Editor", "notes", "ed"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(passes_attention_filters(c.settings, c.window), c.passes);
    }
}

}  // namespace
}  // namespace tulv::desktop::attention_settings
