// A desktop entry's plain string value (TryExec, Path): the text with a
// backslash doubled and line breaks and tabs spelt as the format's escapes.
// The Exec line has quoting rules of its own on top of these.
#pragma once

#include <string>
#include <string_view>

namespace tulv::os {

std::string desktop_string_value(std::string_view text);

}  // namespace tulv::os
