#include "shell/reply.h"

#include <nlohmann/json.hpp>

namespace tulv::shell {

InvokeResult respond_text_result(Result<> outcome) {
    if (!outcome) return fail(std::move(outcome).error());
    return nlohmann::json(nullptr);
}

InvokeResult into_command_result(Result<nlohmann::json> outcome) { return outcome; }

nlohmann::json rejection_value(const std::string& error) { return nlohmann::json(error); }

namespace {
// Marks binary values that carry prewritten JSON text.
constexpr std::uint8_t kPrewrittenSubtype = 0x4A;
}  // namespace

nlohmann::json prewritten_json(std::string text) {
    return nlohmann::json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kPrewrittenSubtype);
}

std::string answer_text(const nlohmann::json& value) {
    if (value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kPrewrittenSubtype) {
        const auto& bytes = value.get_binary();
        return std::string(bytes.begin(), bytes.end());
    }
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tulv::shell
