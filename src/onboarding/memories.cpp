#include "onboarding/memories.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "account/profile_answers.h"
#include "base/ids.h"
#include "base/utf8.h"
#include "onboarding/service_ask.h"

namespace tulv::onboarding::memories {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 3> kSubjects = {"user", "character", "relationship"};

Result<> check_memory_id(std::string_view memory) {
    if (!is_uuid_v7_hex(memory)) return fail(std::string(kBadMemory));
    return {};
}

std::string memories_path(std::string_view character) {
    return "/api/characters/" + std::string(character) + "/memories";
}

}  // namespace

Result<> check_subject(std::string_view subject) {
    if (std::ranges::find(kSubjects, subject) == kSubjects.end()) return fail(std::string(kBadSubject));
    return {};
}

Result<json> memory_text_body(std::string_view text) {
    const auto trimmed = utf8::trim_white_space(text);
    if (trimmed.empty() || utf8::length(trimmed) > kTextLimit) return fail(std::string(kBadText));
    return json{{"text", std::string(trimmed)}};
}

Task<Result<json>> list_memories(commands::Call call, std::string character) {
    CO_TRY(account::profile_saves::check_character_id(character));
    co_return co_await ask_service(call, net::Method::get, memories_path(character), std::nullopt);
}

Task<Result<json>> remember(commands::Call call, std::string character, std::string subject, std::string text) {
    // The character last: a bad subject or text is the player's to fix
    // before anything about the page's state.
    CO_TRY(check_subject(subject));
    auto body = CO_TRY(memory_text_body(text));
    body["subject"] = std::move(subject);
    CO_TRY(account::profile_saves::check_character_id(character));
    co_return co_await ask_service(call, net::Method::post, memories_path(character), std::move(body));
}

Task<Result<json>> revise_memory(commands::Call call, std::string character, std::string memory, std::string text) {
    CO_TRY(account::profile_saves::check_character_id(character));
    CO_TRY(check_memory_id(memory));
    auto body = CO_TRY(memory_text_body(text));
    co_return co_await ask_service(call, net::Method::post, memories_path(character) + "/" + memory, std::move(body));
}

Task<Result<>> forget_memory(commands::Call call, std::string character, std::string memory) {
    CO_TRY(account::profile_saves::check_character_id(character));
    CO_TRY(check_memory_id(memory));
    // The reply is dropped, but a reply that is no JSON still fails.
    auto reply = co_await ask_service(call, net::Method::post, memories_path(character) + "/" + memory + "/forget",
                              std::nullopt);
    CO_TRY(std::move(reply));
    co_return Result<>{};
}

}  // namespace tulv::onboarding::memories
