// The argument records of the onboarding commands, read by the command
// router through argument-dependent lookup (commands/args.h): the basics,
// the wants, the bond, the cloud's rectangles, the questionnaire answers and
// the persona.
// A record of another shape is refused with the invalid-args text before the
// command's window rule runs. Pure; any thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "account/account_record.h"
#include "account/profile_saves.h"
#include "commands/args.h"
#include "onboarding/cloud_shape.h"

namespace tulv::account {

// Exactly the members nickname, birthDate, gender and an optional
// partnerGender (a gender or null); any other member is refused.
Result<Basics> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                             std::type_identity<Basics>);
constexpr std::string_view argument_type_label(std::type_identity<Basics>) { return "object (Basics)"; }

}  // namespace tulv::account

namespace tulv::onboarding {

struct Wants {
    std::vector<account::profile_saves::Want> list;
};

struct BondArg {
    account::profile_saves::Bond bond = account::profile_saves::Bond::friend_;
};

// Question key to its answers; other shapes are refused before anything is sent.
struct Answers {
    std::map<std::string, std::vector<std::string>> by_question;
};

// A persona kept as the page sent it, whatever its shape (the service
// judges it), within the size `check_persona` allows.
struct PersonaArg {
    std::shared_ptr<const nlohmann::json> value;
};

Result<Wants> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                            std::type_identity<Wants>);
Result<BondArg> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                              std::type_identity<BondArg>);
Result<CloudRects> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                                 std::type_identity<CloudRects>);
Result<Answers> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                              std::type_identity<Answers>);

Result<PersonaArg> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                                 std::type_identity<PersonaArg>);

constexpr std::string_view argument_type_label(std::type_identity<std::optional<Wants>>) {
    return "array of Want or null";
}
constexpr std::string_view argument_type_label(std::type_identity<std::optional<BondArg>>) {
    return "string (Bond) or null";
}
constexpr std::string_view argument_type_label(std::type_identity<CloudRects>) {
    return "array of [left, top, right, bottom]";
}
constexpr std::string_view argument_type_label(std::type_identity<Answers>) {
    return "object of arrays of strings";
}
constexpr std::string_view argument_type_label(std::type_identity<PersonaArg>) { return "any JSON value (Persona)"; }

}  // namespace tulv::onboarding
