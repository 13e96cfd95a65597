#include "onboarding/persona.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/utf8.h"

namespace tulv::onboarding {
namespace {

using nlohmann::json;

constexpr std::size_t kAnyLength = std::numeric_limits<std::size_t>::max();

constexpr std::array<std::pair<std::string_view, std::size_t PersonaLimits::*>, 6> kCustomTexts = {{
    {"speech", &PersonaLimits::speech},
    {"personality", &PersonaLimits::personality},
    {"background", &PersonaLimits::background},
    {"relationship", &PersonaLimits::relationship},
    {"nickname", &PersonaLimits::nickname},
    {"notes", &PersonaLimits::notes},
}};

std::string persona_member(std::string_view path) { return "`" + std::string(path) + "`"; }

// A member that must be a text of at most `limit` code points.
Result<> check_persona_text(const json& owner, std::string_view member, std::string path, std::size_t limit) {
    const auto found = owner.find(member);
    if (found == owner.end()) return fail(persona_member(path) + " is missing");
    if (!found->is_string()) return fail(persona_member(path) + " is not a text");
    if (utf8::length(found->get_ref<const std::string&>()) > limit)
        return fail(persona_member(path) + " is longer than " + std::to_string(limit) + " code points");
    return {};
}

Result<> check_persona_examples(const json& custom) {
    const auto found = custom.find("examples");
    if (found == custom.end()) return fail(persona_member("custom.examples") + " is missing");
    if (!found->is_array()) return fail(persona_member("custom.examples") + " is not a list");
    if (found->size() > kPersonaLimits.examples)
        return fail(persona_member("custom.examples") + " holds more than " +
                    std::to_string(kPersonaLimits.examples) + " pairs");
    for (std::size_t i = 0; i < found->size(); ++i) {
        const json& pair = (*found)[i];
        const std::string at = "custom.examples." + std::to_string(i);
        if (!pair.is_object()) return fail(persona_member(at) + " is not an object");
        TRY(check_persona_text(pair, "user", at + ".user", kPersonaLimits.example));
        TRY(check_persona_text(pair, "her", at + ".her", kPersonaLimits.example));
    }
    return {};
}

Result<> check_persona_custom(const json& persona) {
    const auto custom = persona.find("custom");
    if (custom == persona.end()) return fail(persona_member("custom") + " is missing");
    if (!custom->is_object()) return fail(persona_member("custom") + " is not an object");
    for (const auto& [member, limit] : kCustomTexts)
        TRY(check_persona_text(*custom, member, "custom." + std::string(member), kPersonaLimits.*limit));
    TRY(check_persona_examples(*custom));
    const bool blank = utf8::trim_white_space((*custom)["speech"].get_ref<const std::string&>()).empty();
    if (persona["talkStyle"] == kCustomTalkStyle && blank)
        return fail(persona_member("custom.speech") + " is blank while the talk style is custom");
    return {};
}

}  // namespace

Result<> check_persona(const json& persona) {
    if (!persona.is_object()) return fail("expected a persona object");
    for (const char* text : {"talkStyle", "role", "voice"}) TRY(check_persona_text(persona, text, text, kAnyLength));
    if (const auto bond = persona.find("bond"); bond == persona.end() || (*bond != "friend" && *bond != "romance"))
        return fail(persona_member("bond") + " is neither `friend` nor `romance`");
    return check_persona_custom(persona);
}

}  // namespace tulv::onboarding
