// The shell's main-thread loop as the core sees it: running and ending it,
// work carried onto it, and what reaches the program from outside it (deep
// links of a second start, the loop's end).
//
// Threads: `post_to_main` and `quit` may be called from any thread; the rest
// runs on the main thread (the thread that calls `run`), and every handler
// runs there too.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async.h"

namespace tulv::shell {

// Event names the shell itself sends.
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

class Loop {
public:
    virtual ~Loop() = default;

    // Runs the main loop until `quit`; the exit handler runs once when the
    // loop ends. Returns the process's exit status.
    virtual int run() = 0;
    virtual void quit() = 0;
    virtual void post_to_main(std::function<void()> work) = 0;

    virtual void set_exit_handler(std::function<void()> handler) = 0;
    // Deep links of the program's URL scheme (from the command line of this
    // or a second start). They are also sent to every window as
    // `deep-link://new-url` with a JSON array of the URLs.
    virtual void set_deep_link_handler(std::function<void(std::vector<std::string>)> handler) = 0;
};

// Runs `work` on the main thread and waits for it: true once it ran; false
// when it did not run within `limit` (a stopped loop), in which case it may
// still run later. An aborted task's wait ends by the abort.
Task<bool> run_on_main(Loop& loop, std::function<void()> work,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tulv::shell
