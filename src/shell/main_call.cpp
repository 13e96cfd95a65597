#include "shell/main_call.h"

#include <memory>

#include "base/wake.h"
#include "shell/loop.h"

namespace tulv::shell {

Task<Result<>> call_on_main(shell::Loop& shell, std::function<Result<>()> work) {
    // Shared: a loop that runs the work after the wait gave up must still
    // find somewhere to put the outcome.
    auto outcome = std::make_shared<Result<>>(fail(std::string(kMainThreadSilent)));
    std::function<void()> run = [outcome, work = std::move(work)] { *outcome = work(); };
    if (!co_await run_on_main(shell, std::move(run))) co_return fail(std::string(kMainThreadSilent));
    co_return *outcome;
}

}  // namespace tulv::shell
