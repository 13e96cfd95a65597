#include "onboarding/persona.h"

#include <nlohmann/json.hpp>
#include <string>

namespace tulv::onboarding {

Result<> check_persona(const nlohmann::json& persona) {
    // Invalid UTF-8 in a text is the service's to judge: it is measured as
    // its bytes, never refused here.
    if (persona.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore).size() > kPersonaByteLimit)
        return fail("the persona is larger than " + std::to_string(kPersonaByteLimit) + " bytes");
    return {};
}

}  // namespace tulv::onboarding
