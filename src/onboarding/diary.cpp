#include "onboarding/diary.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <initializer_list>
#include <optional>

#include "account/profile_answers.h"
#include "base/ids.h"
#include "onboarding/service_ask.h"

namespace tulv::onboarding::diary {
namespace {

using nlohmann::json;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits everywhere but at the hyphens' positions (counted from 0).
bool dashed_digits(std::string_view text, std::size_t size, std::initializer_list<std::size_t> dashes) {
    if (text.size() != size) return false;
    for (std::size_t i = 0; i < size; ++i) {
        const bool dash = std::ranges::find(dashes, i) != dashes.end();
        if (dash ? text[i] != '-' : !is_digit(text[i])) return false;
    }
    return true;
}

std::string days_path(std::string_view character, std::string_view day) {
    return "/api/characters/" + std::string(character) + "/days/" + std::string(day);
}

}  // namespace

Result<> check_month(std::string_view month) {
    if (!dashed_digits(month, 7, {4})) return fail(std::string(kBadMonth));
    return {};
}

Result<> check_day(std::string_view day) {
    if (!dashed_digits(day, 10, {4, 7})) return fail(std::string(kBadDay));
    return {};
}

Task<Result<json>> calendar(commands::Call call, std::string character, std::string month) {
    CO_TRY(account::profile_saves::check_character_id(character));
    CO_TRY(check_month(month));
    co_return co_await ask_service(call, net::Method::get, "/api/characters/" + character + "/calendar?month=" + month,
                           std::nullopt);
}

Task<Result<json>> calendar_days(commands::Call call, std::string character, std::string from, std::string to) {
    CO_TRY(account::profile_saves::check_character_id(character));
    CO_TRY(check_day(from));
    CO_TRY(check_day(to));
    co_return co_await ask_service(call, net::Method::get,
                           "/api/characters/" + character + "/days?from=" + from + "&to=" + to, std::nullopt);
}

Task<Result<>> delete_day_entry(commands::Call call, std::string character, std::string day, std::string entry,
                                bool forget) {
    // The entry first: a call with both ids wrong names the entry.
    if (!is_uuid_v7_hex(entry)) co_return fail(std::string(kBadEntry));
    CO_TRY(account::profile_saves::check_character_id(character));
    CO_TRY(check_day(day));
    // Without forgetting, no body at all: the service reads a missing body
    // as "keep it in mind".
    std::optional<json> body;
    if (forget) body = json{{"forget", true}};
    auto reply = co_await ask_service(call, net::Method::post, days_path(character, day) + "/entries/" + entry + "/delete",
                              std::move(body));
    CO_TRY(std::move(reply));
    co_return Result<>{};
}

Task<Result<>> erase_day(commands::Call call, std::string character, std::string day) {
    CO_TRY(account::profile_saves::check_character_id(character));
    CO_TRY(check_day(day));
    auto reply = co_await ask_service(call, net::Method::post, days_path(character, day) + "/erase", std::nullopt);
    CO_TRY(std::move(reply));
    co_return Result<>{};
}

}  // namespace tulv::onboarding::diary
