// A helper program the test talks to in lines: what the test writes goes to
// the child's standard input, what the child prints is read line by line
// with a deadline. The child is ended (SIGTERM) and reaped with the object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tulv::testing {

class LineChild {
public:
    // `args[0]` is a path or a program on PATH; the environment is ours.
    explicit LineChild(std::vector<std::string> args);
    ~LineChild();
    LineChild(const LineChild&) = delete;
    LineChild& operator=(const LineChild&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    bool send(const std::string& line);
    // The next line that starts with `prefix` (earlier ones are dropped);
    // none when the child ends or `limit` passes first.
    std::optional<std::string> wait_line(const std::string& prefix,
                                         std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    pid_t m_pid = 0;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// A built support program's path (beside the test program).
std::string support_program(const std::string& name);

}  // namespace tulv::testing
