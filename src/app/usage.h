// The command line's shape, checked before anything else reads it: `tulv
// --help` (or `-h`) prints the usage on standard output and ends with 0; an
// option the program does not read, or one of its options in a shape it
// does not take (`--version` with more after it, `--install` with two
// folders), prints the usage on standard error and ends with 2, so that a
// mistyped option never starts the program (and writes its files) instead.
// Anything else — no argument, or links of the program's scheme — is left
// to the start.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tulv::app {

inline constexpr int kUsageStatus = 2;

// One line for each form, each option named in it.
std::string usage_text();

// The exit status when `arguments` (argv, the program's name first) ask for
// the usage or are refused; none when the command line is one to answer.
std::optional<int> answer_usage_request(const std::vector<std::string>& arguments);

}  // namespace tulv::app
