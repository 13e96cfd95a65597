// The file opener's failure: the cause the player can act on in their words,
// else GIO's own text.
#include "shell/image_outputs_linux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/test_helpers.h"

namespace tulv::shell::image_outputs {
namespace {

TEST(LaunchFailure, NamesACauseThePlayerCanActOn) {
    struct Case {
        GQuark domain;
        int code;
        const char* message;
        std::string want;
    };
    const Case cases[] = {
        {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "No application is registered as handling this file",
         std::string(kNoDefaultProgram)},
        {G_IO_ERROR, G_IO_ERROR_FAILED, "Failed to execute child process “eog”", "Failed to execute child process “eog”"},
        {G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT, "No such file", "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        GError* error = g_error_new_literal(c.domain, c.code, c.message);
        EXPECT_EQ(launch_failure_cause(error), c.want);
        g_error_free(error);
    }
}

// A desktop where no program is registered for any type: the data and
// configuration folders GIO looks in are empty. GIO reads them at its first
// look-up, which in this test program is this one.
TEST(LaunchFailure, NoRegisteredProgramIsSaidInChinese) {
    testing::TempDir dir;
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
        ASSERT_EQ(::setenv(name, dir.path().c_str(), 1), 0);
    const auto picture = dir / "shot.png";
    std::ofstream(picture) << "\x89PNG\r\n\x1a\n";
    const auto opened = open_file(picture.string());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), kNoDefaultProgram);
}

}  // namespace
}  // namespace tulv::shell::image_outputs
