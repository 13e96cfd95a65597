#include "shell/invoke_gate.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

using testing::show;

TEST(InvokeGate, AdmitsOnlyTheAppsOwnPagesWithTheHeader) {
    struct Case {
        std::string_view name;
        InvokeCaller caller;
        std::string want;
    };
    const std::string app = "tulv://localhost/index.html?view=pet";
    const Case cases[] = {
        {"own page, no Origin", {"POST", std::nullopt, true, app}, "ok"},
        {"own page, own Origin", {"POST", "tulv://localhost", true, app}, "ok"},
        {"no-cors request (no header)", {"POST", std::nullopt, false, app}, "error: 调用缺少必需的请求头。"},
        {"foreign Origin", {"POST", "https://evil.example", true, app}, "error: 拒绝来自其他来源的调用。"},
        {"opaque Origin", {"POST", "null", true, app}, "error: 拒绝来自其他来源的调用。"},
        {"foreign document", {"POST", std::nullopt, true, "https://evil.example/"}, "error: 拒绝来自其他来源的调用。"},
        {"look-alike document", {"POST", std::nullopt, true, "tulv://localhost.evil/x"},
         "error: 拒绝来自其他来源的调用。"},
        {"data document", {"POST", std::nullopt, true, "data:text/html,x"}, "error: 拒绝来自其他来源的调用。"},
        {"GET", {"GET", std::nullopt, true, app}, "error: 只接受 POST 调用。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(check_invoke_caller(c.caller)), c.want);
    }
}

TEST(InvokeGate, CommandNameFromTheAddress) {
    struct Case {
        std::string_view uri;
        std::string want;
    };
    const Case cases[] = {
        {"ipc://localhost/send_message", "ok: send_message"},
        {"ipc://localhost/plugin%3Aevent%7Clisten", "ok: plugin:event|listen"},
        {"ipc://localhost/get_snapshot?x=1", "ok: get_snapshot"},
        {"ipc://localhost/", "error: 调用地址无效。"},
        {"ipc://localhost/a/b", "error: 调用地址无效。"},
        {"ipc://localhost/a%2Fb", "error: 调用地址无效。"},
        {"ipc://localhost/bad%zz", "error: 调用地址无效。"},
        {"ipc://localhost/cut%4", "error: 调用地址无效。"},
        {"ipc://other/x", "error: 调用地址无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(show(invoke_command_from_uri(c.uri)), c.want);
    }
}

}  // namespace
}  // namespace tulv::shell
