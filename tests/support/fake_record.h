// What the shell's fakes share: one line per call, in the order the calls
// came ("show pet", "emit_to chat reply-heard {...}"), and the operations a
// test told them to fail. Each role's fake holds it as a virtual base, so a
// fake of the whole shell keeps one record for all its roles.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tulv::testing {

class FakeRecord {
public:
    // The next call of `operation` ("create_window", "show", ...) fails with
    // `error`; `always` makes it fail until cleared. A failing "emit" throws
    // the error, as a shell that rejects the event.
    void fail_next(std::string operation, std::string error, bool always = false);
    void clear_failures();

    // Written under `record_mutex`: calls come from any thread, as the real
    // shell takes them. Read them once the threads that call are quiet.
    std::vector<std::string> calls;
    std::mutex record_mutex;

protected:
    FakeRecord() = default;
    ~FakeRecord() = default;
    // Records the line, then answers as told for `operation`.
    Result<> check(std::string_view operation, std::string line);
    void record(std::string line);

private:
    struct Failure {
        std::string error;
        bool always = false;
    };
    std::map<std::string, Failure, std::less<>> m_failures;
};

}  // namespace tulv::testing
