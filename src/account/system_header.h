// The `x-tulv-system` value the sign-in requests carry: which system this
// computer runs, cut to what a header may hold. Pure apart from `uname`; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tulv::account {

// The value of `x-tulv-system`: "Linux ", the kernel release with every "("
// and ")" removed, and "; "; then only printable ASCII (U+0020 to U+007E) is
// kept and the text cut to 128 bytes. Nothing without a release.
std::optional<std::string> system_header_value(std::optional<std::string_view> kernel_release);

// This computer's kernel release (uname), nothing when it cannot be read.
std::optional<std::string> kernel_release();

}  // namespace tulv::account
