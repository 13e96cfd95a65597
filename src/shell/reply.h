// How a command's outcome reaches the window that invoked it: a value (null
// for commands without one) or one error text, which the window receives as
// a bare JSON string rejecting its invocation.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "base/result.h"

namespace tulv::shell {

using InvokeResult = Result<nlohmann::json>;

InvokeResult respond_text_result(Result<> outcome);
InvokeResult into_command_result(Result<nlohmann::json> outcome);

// The rejection value the window receives for an error text.
nlohmann::json rejection_value(const std::string& error);

// A value already written as JSON text (a record in its field order), passed
// to the window unchanged: free JSON values sort their keys.
nlohmann::json prewritten_json(std::string text);

// The JSON text the window receives for an answer value.
std::string answer_text(const nlohmann::json& value);

}  // namespace tulv::shell
