// The whole command table behind the fake shell, as a page invokes it:
// signed in unless the test wires its own sign-in fact.
#pragma once

#include <optional>
#include <string>

#include "commands/call.h"
#include "commands/reply.h"
#include "support/app_fixture.h"

namespace tulv::testing {

// "ok: <answer as the page reads it>", "error: <text>", or "no answer".
std::string show(const std::optional<commands::InvokeResult>& r);

struct Commands {
    explicit Commands(commands::CommandServices services = {});

    // The answer, shown.
    std::string invoke(std::string label, std::string command, std::string body = "{}");
    // The answer of a command that may run as a task, once it came (at most
    // 10 s; then "no answer").
    std::string answer(std::string label, std::string command, std::string body = "{}");
    // The same for a task that waits on the main thread: this thread plays
    // the fake's main loop until the answer comes.
    std::string answer_with_loop(std::string label, std::string command, std::string body = "{}");

    AppFixture f;
};

}  // namespace tulv::testing
