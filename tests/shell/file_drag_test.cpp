#include "shell/file_drag.h"

#include <gtest/gtest.h>

namespace tulv::shell {
namespace {

TEST(FileDragUris, KeepsLocalFilesOnly) {
    struct Case {
        std::string_view list;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"file:///home/ana/a.txt\r\nfile:///home/ana/b%20c.png\r\n", {"/home/ana/a.txt", "/home/ana/b c.png"}},
        {"file://localhost/tmp/x\r\n", {"/tmp/x"}},
        {"# a comment\r\nfile:///tmp/%E4%BD%A0.txt\n", {"/tmp/你.txt"}},
        {"file://other-host/tmp/x\r\nhttps://example.org/a\r\nfile:relative\r\n", {}},
        {"file:///tmp/bad%FF.txt", {"/tmp/bad\xEF\xBF\xBD.txt"}},
        {"file:///tmp/nul%00x", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(paths_from_uri_list(c.list), c.want);
    }
}

}  // namespace
}  // namespace tulv::shell
