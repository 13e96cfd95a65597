#include "onboarding/persona_card.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "account/profile_answers.h"
#include "base/ids.h"
#include "base/read_file.h"
#include "base/runtime.h"
#include "base/text.h"
#include "base/threads.h"
#include "base/utf8.h"
#include "core/core.h"
#include "net/service_call.h"
#include "onboarding/context.h"
#include "shell/file_dialog.h"

namespace tulv::onboarding {
namespace {

using nlohmann::json;

std::string character_path(const std::string& character, std::string_view tail) {
    return "/api/characters/" + character + std::string(tail);
}

}  // namespace

os::FileDialog card_dialog() {
    os::FileDialog dialog;
    dialog.kind = os::FileDialogKind::open_one;
    dialog.filters = {{"PNG / JSON", {"png", "json"}}};
    return dialog;
}

Result<CardFile> read_card(const std::filesystem::path& path) {
    threads::assert_may_block("reading a character card");
    const auto name = path.filename().string();
    if (name.empty()) return fail(std::string(kCardUnreadable));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail(std::string(kCardUnreadable));
    // A pipe or a device reports no size of its own and is no card; only a
    // regular file is ever opened.
    if (!S_ISREG(info.st_mode) || info.st_size < 1 || std::uint64_t(info.st_size) > kCardByteLimit)
        return fail(std::string(kUnknownCard));
    // The read has its own cap and type check: the file may have changed
    // since it was looked at.
    auto bytes = read_file(path, kCardByteLimit);
    if (!bytes) return fail(std::string(kCardUnreadable));
    if (bytes->empty()) return fail(std::string(kUnknownCard));
    return CardFile{utf8::lossy(name), std::move(*bytes)};
}

json card_request(const CardFile& card) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(card.bytes.data());
    return json{{"name", card.name}, {"data", text::base64(bytes, card.bytes.size())}};
}

Task<Result<json>> persona(commands::Call call, std::string character) {
    CO_TRY(account::profile_saves::check_character_id(character));
    auto answer = co_await net::service_call::await_service_request(
        net::Method::get, call.context<Context>().core.service(), character_path(character, "/persona"), std::nullopt,
        std::nullopt);
    co_return answer;
}

Task<Result<json>> import_persona_card(commands::Call call, std::string character) {
    CO_TRY(account::profile_saves::check_character_id(character));
    auto& ctx = call.context<Context>();
    auto dialog = card_dialog();
    auto chosen = co_await shell::await_file_dialog(ctx.shell.loop, ctx.dialogs, call.label, std::move(dialog));
    if (!chosen) co_return fail(std::move(chosen).error());
    if (!*chosen || (*chosen)->empty()) co_return json(nullptr);
    std::function<Result<json>()> read = [path = std::filesystem::path((*chosen)->front())]() -> Result<json> {
        // The bytes live only until they are in the body.
        const auto card = TRY(read_card(path));
        return card_request(card);
    };
    auto read_body = co_await blocking(ctx.runtime.blocking_executor(), std::move(read));
    std::optional<json> body = CO_TRY(read_body);
    auto answer = co_await net::service_call::await_service_request(
        net::Method::post, ctx.core.service(), character_path(character, "/persona/import"), std::nullopt,
        std::move(body));
    co_return answer;
}

}  // namespace tulv::onboarding
