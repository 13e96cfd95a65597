#include "onboarding/arguments.h"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "onboarding/persona.h"

namespace tulv::account {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 4> kBasicsMembers = {"nickname", "birthDate", "gender", "partnerGender"};

std::optional<Gender> onboarding_gender(const json& value) {
    if (value == "female") return Gender::female;
    if (value == "male") return Gender::male;
    if (value == "other") return Gender::other;
    return std::nullopt;
}

}  // namespace

Result<Basics> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                             std::type_identity<Basics>) {
    const json value = TRY(commands::read_argument(p, command, key, std::type_identity<json>{}));
    auto refuse = [&](std::string reason) { return fail(commands::invalid_args(key, command, reason)); };
    if (!value.is_object()) return refuse("expected a Basics object");
    for (const auto& [member, _] : value.items())
        if (std::ranges::find(kBasicsMembers, member) == kBasicsMembers.end())
            return refuse("unknown field `" + member + "`");
    Basics basics;
    for (const char* text : {"nickname", "birthDate", "gender"}) {
        const auto found = value.find(text);
        if (found == value.end()) return refuse(std::string("missing field `") + text + "`");
        if (!found->is_string()) return refuse(std::string("field `") + text + "` is not a string");
    }
    basics.nickname = value["nickname"].get<std::string>();
    basics.birth_date = value["birthDate"].get<std::string>();
    const auto gender = onboarding_gender(value["gender"]);
    if (!gender) return refuse("unknown gender, expected `female`, `male` or `other`");
    basics.gender = *gender;
    if (const auto partner = value.find("partnerGender"); partner != value.end() && !partner->is_null()) {
        basics.partner_gender = onboarding_gender(*partner);
        if (!basics.partner_gender) return refuse("unknown partnerGender, expected `female`, `male`, `other` or null");
    }
    return basics;
}

}  // namespace tulv::account

namespace tulv::onboarding {
namespace {

using nlohmann::json;

Result<json> whole(const commands::Payload& p, std::string_view command, std::string_view key) {
    return commands::read_argument(p, command, key, std::type_identity<json>{});
}

bool is_u32(const json& value) {
    return value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

Result<Wants> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                            std::type_identity<Wants>) {
    const json value = TRY(whole(p, command, key));
    if (!value.is_array()) return fail(commands::invalid_args(key, command, "expected an array of Want"));
    Wants wants;
    for (const auto& item : value) {
        if (!item.is_string()) return fail(commands::invalid_args(key, command, "expected a Want text"));
        const auto want = account::profile_saves::read_want(item.get<std::string>());
        if (!want) return fail(commands::invalid_args(key, command, want.error()));
        wants.list.push_back(*want);
    }
    return wants;
}

Result<BondArg> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                              std::type_identity<BondArg>) {
    const json value = TRY(whole(p, command, key));
    const auto bond = account::profile_saves::read_bond(value);
    if (!bond) return fail(commands::invalid_args(key, command, bond.error()));
    return BondArg{*bond};
}

Result<CloudRects> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                                 std::type_identity<CloudRects>) {
    const json value = TRY(whole(p, command, key));
    auto refuse = [&] {
        return fail(commands::invalid_args(key, command, "expected arrays of four unsigned 32-bit integers"));
    };
    if (!value.is_array()) return refuse();
    CloudRects cloud;
    cloud.rects.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_array() || item.size() != 4 || !std::ranges::all_of(item, is_u32)) return refuse();
        cloud.rects.push_back({item[0].get<std::uint32_t>(), item[1].get<std::uint32_t>(),
                               item[2].get<std::uint32_t>(), item[3].get<std::uint32_t>()});
    }
    return cloud;
}

Result<Answers> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                              std::type_identity<Answers>) {
    const json value = TRY(whole(p, command, key));
    auto refuse = [&] { return fail(commands::invalid_args(key, command, "expected question keys with arrays of strings")); };
    if (!value.is_object()) return refuse();
    Answers answers;
    for (const auto& [question, list] : value.items()) {
        if (!list.is_array() || !std::ranges::all_of(list, [](const json& a) { return a.is_string(); })) return refuse();
        auto& out = answers.by_question[question];
        for (const auto& a : list) out.push_back(a.get<std::string>());
    }
    return answers;
}

Result<PersonaArg> read_argument(const commands::Payload& p, std::string_view command, std::string_view key,
                                 std::type_identity<PersonaArg>) {
    json value = TRY(whole(p, command, key));
    if (auto checked = check_persona(value); !checked)
        return fail(commands::invalid_args(key, command, checked.error()));
    return PersonaArg{std::make_shared<const json>(std::move(value))};
}

}  // namespace tulv::onboarding
