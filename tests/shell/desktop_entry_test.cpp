#include "shell/desktop_entry.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

TEST(DesktopEntry, DeclaresTheSchemeAndQuotesTheProgram) {
    auto text = desktop_entry_text("Tulv", "/opt/My Apps/tulv$1%", "app.tulv");
    EXPECT_NE(text.find("Exec=\"/opt/My Apps/tulv\\\\$1%%\" %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/app.tulv;\n"), std::string::npos);
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Tulv\n"));
}

TEST(DesktopEntry, DefaultHandlerKeepsEverythingElse) {
    struct Case {
        std::string_view name;
        std::string_view before;
        std::string want;
    };
    const Case cases[] = {
        {"empty", "", "[Default Applications]\nx-scheme-handler/app.tulv=tulv.desktop;\n"},
        {"other sections", "[Added Associations]\ntext/plain=a.desktop;\n",
         "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"
         "x-scheme-handler/app.tulv=tulv.desktop;\n"},
        {"replaces an old mapping",
         "[Default Applications]\nx-scheme-handler/app.tulv=old.desktop;\ntext/html=b.desktop;\n",
         "[Default Applications]\nx-scheme-handler/app.tulv=tulv.desktop;\ntext/html=b.desktop;\n"},
        {"adds to the section before the next one",
         "[Default Applications]\ntext/html=b.desktop;\n[Removed Associations]\nx=y;\n",
         "[Default Applications]\ntext/html=b.desktop;\nx-scheme-handler/app.tulv=tulv.desktop;\n"
         "[Removed Associations]\nx=y;\n"},
        {"a longer key is another type", "[Default Applications]\nx-scheme-handler/app.tulvx=c.desktop;\n",
         "[Default Applications]\nx-scheme-handler/app.tulvx=c.desktop;\nx-scheme-handler/app.tulv=tulv.desktop;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(with_default_handler(c.before, "x-scheme-handler/app.tulv", "tulv.desktop"), c.want);
    }
}

TEST(DesktopEntry, RegistersEntryAndDefault) {
    testing::TempDir dir;
    testing::write_file(dir / "config-mimeapps.list", "");
    ASSERT_TRUE(register_url_scheme(dir / "data", dir / "config", "/usr/bin/tulv", "app.tulv.companion", "app.tulv")
                    .has_value());
    auto entry = testing::read_file(dir / "data" / "applications" / "app.tulv.companion.desktop");
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/app.tulv;"), std::string::npos);
    EXPECT_EQ(testing::read_file(dir / "config" / "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/app.tulv=app.tulv.companion.desktop;\n");
}

}  // namespace
}  // namespace tulv::shell
