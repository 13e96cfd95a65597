#include "app/usage.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tulv::app {
namespace {

// Which command lines are answered here, with which status, and on which
// stream the usage goes; the rest are left to the program.
TEST(CommandLineUsage, HelpPrintsRefusalsGoToStandardErrorTheRestIsLeftAlone) {
    struct Case {
        std::vector<std::string> given;
        std::optional<int> status;
        // The first line on standard error (the usage follows it).
        std::string refusal;
    };
    const Case cases[] = {
        {{"--help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"--install", "--help"}, 0, ""},
        {{}, std::nullopt, ""},
        {{"app.tulv:connect?session_uri=x"}, std::nullopt, ""},
        {{"--version"}, std::nullopt, ""},
        {{"--install"}, std::nullopt, ""},
        {{"--install", "/tmp/release"}, std::nullopt, ""},
        {{"--uninstall"}, std::nullopt, ""},
        {{"--uninstall", "--purge"}, std::nullopt, ""},
        {{"--verbose"}, 2, "未知的选项：--verbose"},
        {{"-x"}, 2, "未知的选项：-x"},
        {{"app.tulv:connect", "--debug"}, 2, "未知的选项：--debug"},
        {{"--version", "now"}, 2, "这样用不对：tulv --version now"},
        {{"--install", "a", "b"}, 2, "这样用不对：tulv --install a b"},
        {{"--install", "--purge"}, 2, "这样用不对：tulv --install --purge"},
        {{"--purge"}, 2, "这样用不对：tulv --purge"},
        {{"--uninstall", "--force"}, 2, "未知的选项：--force"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"tulv"};
        arguments.insert(arguments.end(), c.given.begin(), c.given.end());
        std::string line;
        for (const auto& a : c.given) line += a + " ";
        SCOPED_TRACE(line);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const auto status = answer_usage_request(arguments);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(out, usage_text());
            EXPECT_EQ(err, "");
        } else if (c.status) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(err, c.refusal + "\n" + usage_text());
        } else {
            EXPECT_EQ(out + err, "");
        }
    }
}

// One line a form, and every option the program reads is in one.
TEST(CommandLineUsage, NamesEveryOption) {
    const std::string text = usage_text();
    for (const char* option : {"--install", "--uninstall", "--purge", "--version", "--help", "-h", "app.tulv:"}) {
        SCOPED_TRACE(option);
        EXPECT_NE(text.find(option), std::string::npos);
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
}

}  // namespace
}  // namespace tulv::app
