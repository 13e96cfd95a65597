// How a command's outcome reaches the window that invoked it: a value (null
// for commands without one) or one error text, which the window receives as
// a bare JSON string rejecting its invocation.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "util/result.h"

namespace tulv {

using InvokeResult = Result<nlohmann::json>;

InvokeResult respond_text_result(Result<> outcome);
InvokeResult into_command_result(Result<nlohmann::json> outcome);

// The rejection value the window receives for an error text.
nlohmann::json rejection_value(const std::string& error);

}  // namespace tulv
