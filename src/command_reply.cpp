#include "command_reply.h"

#include <nlohmann/json.hpp>

namespace tulv {

InvokeResult respond_text_result(Result<> outcome) {
    if (!outcome) return fail(std::move(outcome).error());
    return nlohmann::json(nullptr);
}

InvokeResult into_command_result(Result<nlohmann::json> outcome) { return outcome; }

nlohmann::json rejection_value(const std::string& error) { return nlohmann::json(error); }

}  // namespace tulv
