// Window work with an outcome, asked for by a task: the work runs on the
// shell's main thread (window operations must), the task waits for its
// outcome. Any task.
#pragma once

#include <functional>
#include <string_view>

#include "base/async.h"
#include "base/result.h"

namespace tulv::shell {

class Loop;


inline constexpr std::string_view kMainThreadSilent = "窗口操作没有完成。";

// The work's outcome, or "窗口操作没有完成。" when the main loop did not run it
// within 10 s (a stopping program).
Task<Result<>> call_on_main(shell::Loop& shell, std::function<Result<>()> work);

}  // namespace tulv::shell
