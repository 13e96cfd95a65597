#include "dev_service_first_facts.h"

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

namespace tulv::testing {

using nlohmann::json;

namespace {

const std::map<std::string, std::string, std::less<>> kOptionNames = {
    {"music", "音乐"}, {"games", "游戏"}, {"books", "读书"}, {"walks", "散步"},
};
const std::map<std::string, std::string, std::less<>> kEvenings = {
    {"home", "晚上通常待在家里"}, {"out", "晚上常常出门"},
};
const std::map<std::string, std::string, std::less<>> kComforts = {
    {"listen", "情绪低落时，有人倾听最有用"},
    {"distract", "情绪低落时，转移注意力最有用"},
    {"advise", "情绪低落时，好的建议最有用"},
};
const std::map<std::string, std::string, std::less<>> kBonds = {
    {"friend", "我们是朋友"}, {"romance", "我们是恋人"},
};

std::vector<std::string> answers_to(const DevPlayer& player, const char* question) {
    std::vector<std::string> out;
    if (!player.questionnaire.is_object() || !player.questionnaire.contains(question)) return out;
    for (const auto& option : player.questionnaire[question])
        if (option.is_string()) out.push_back(option.get<std::string>());
    return out;
}

std::string first_of(const std::map<std::string, std::string, std::less<>>& texts, const std::vector<std::string>& picked) {
    for (const auto& option : picked)
        if (const auto found = texts.find(option); found != texts.end()) return found->second;
    return {};
}

// "1996-03-08" as "生日是 3 月 8 日"; empty for anything else.
std::string birthday_fact(const json& profile) {
    const std::string date = profile.is_object() ? profile.value("birthDate", "") : "";
    int year = 0, month = 0, day = 0;
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3 || month < 1 || month > 12 || day < 1 ||
        day > 31)
        return {};
    return "生日是 " + std::to_string(month) + " 月 " + std::to_string(day) + " 日";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> dev_first_run_facts(const DevPlayer& player,
                                                                      std::string_view character) {
    std::vector<std::pair<std::string, std::string>> facts;
    const auto add = [&](const char* subject, std::string text) {
        if (!text.empty()) facts.emplace_back(subject, std::move(text));
    };
    add("user", birthday_fact(player.profile));
    if (player.profile.is_object() && player.profile.value("familyName", json()).is_string()) {
        const std::string family = player.profile["familyName"];
        if (!family.empty()) add("user", "姓" + family);
    }
    std::string hobbies;
    for (const auto& option : answers_to(player, "hobbies"))
        if (const auto found = kOptionNames.find(option); found != kOptionNames.end())
            hobbies += (hobbies.empty() ? "" : "、") + found->second;
    if (!hobbies.empty()) add("user", "喜欢" + hobbies);
    add("user", first_of(kEvenings, answers_to(player, "evening")));
    add("user", first_of(kComforts, answers_to(player, "comfort")));
    if (const auto persona = player.personas.find(character); persona != player.personas.end() && persona->second.is_object())
        if (const auto bond = persona->second.find("bond"); bond != persona->second.end() && bond->is_string())
            add("relationship", first_of(kBonds, {bond->get<std::string>()}));
    return facts;
}

}  // namespace tulv::testing
