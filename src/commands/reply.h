// A command's outcome is the shell's invoke reply (shell/reply.h): a value
// or one error text. Command code names its pieces from here.
#pragma once

#include "shell/reply.h"

namespace tulv::commands {

using shell::answer_text;
using shell::into_command_result;
using shell::InvokeResult;
using shell::prewritten_json;
using shell::rejection_value;
using shell::respond_text_result;

}  // namespace tulv::commands
