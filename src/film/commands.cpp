#include "film/commands.h"

#include <nlohmann/json.hpp>

#include "film/context.h"
#include "core/core.h"
#include "base/ids.h"
#include "commands/spec.h"
#include "film/film.h"
#include "net/gateway.h"
#include "net/service_context.h"

namespace tulv::film {
namespace {

using namespace commands;
namespace w = window_guards;

// The id is checked before anything else, whichever window asked: the window
// rule is the open's own.
// GCC 12 mistranslates temporaries built inside a `co_await` expression:
// every argument is named first.
Task<Result<>> show_chat_media(Call call, std::string media, std::string kind) {
    if (!is_uuid_v7_hex(media)) co_return fail(std::string(kBadMediaId));
    const std::string normal(normalised_kind(kind));
    std::string key = std::string(kChatMediaKey) + media;
    std::string url = "index.html?view=film&media=" + media + "&kind=" + normal + "&volume=";
    std::string event = "chat_media_shown";
    nlohmann::json data = {{"media", media}, {"kind", normal}};
    auto opened = co_await open_film_window(call.context<film::Context>(), call.label, std::move(key), std::move(url),
                                            std::move(event), std::move(data));
    co_return opened;
}

Task<Result<>> play_moment(Call call, std::string film) {
    if (!is_uuid_v7_hex(film)) co_return fail(std::string(kBadMomentId));
    std::string url = "index.html?view=film&film=" + film + "&volume=";
    std::string event = "film_shown";
    nlohmann::json data = {{"film", film}};
    auto opened = co_await open_film_window(call.context<film::Context>(), call.label, film, std::move(url),
                                            std::move(event), std::move(data));
    co_return opened;
}

Task<Result<>> delete_chat_media(Call call, std::string media) {
    if (!is_uuid_v7_hex(media)) co_return fail(std::string(kBadMediaId));
    const auto service = call.context<film::Context>().core.service();
    if (!service) co_return fail(std::string(net::gateway::kNoService));
    auto base = net::gateway::service_url(*service);
    if (!base) co_return fail(base.error());
    if (!*base) co_return fail(std::string(net::gateway::kNoService));
    auto saved = net::gateway::service_credentials(*service);
    if (!saved) co_return fail(saved.error());
    auto token = net::gateway::check_token(*saved);
    if (!token) co_return fail(token.error());
    auto request = net::gateway::service_post(service->service_http, **base + "/api/chat-media/" + media + "/delete");
    net::gateway::set_bearer(request, std::move(*token));
    request.timeout = kDeleteTimeLimit;
    auto answer = co_await net::gateway::gateway_send(service, std::move(request));
    if (!answer) co_return fail(std::string(kDeleteFailed));
    if (answer->status() < 200 || answer->status() > 299)
        co_return fail("删除失败（HTTP " + std::to_string(answer->status()) + "）。");
    co_return Result<>{};
}

Result<> close_film_command(const Call& call) {
    TRY(w::require_label(call.label, kFilmLabel, kFilmOnly));
    close_film(call.context<film::Context>());
    return {};
}

// clang-format off
constexpr CommandSpec kRows[] = {
    as_task<&show_chat_media, Arg<"media", std::string>, Arg<"kind", std::string>>(
        "show_chat_media", Gate::signed_in_only, own_window_check()),
    as_task<&play_moment, Arg<"film", std::string>>(
        "play_moment", Gate::signed_in_only, own_window_check()),
    as_task<&delete_chat_media, Arg<"media", std::string>>(
        "delete_chat_media", Gate::signed_in_only, windows(w::kPetGameChat)),
    in_place<&close_film_command>(
        "close_film", Gate::signed_in_only, own_window_check()),
};
// clang-format on

}  // namespace

std::string_view normalised_kind(std::string_view kind) { return kind == "image" ? "image" : "video"; }

std::span<const commands::CommandSpec> command_rows() { return kRows; }

}  // namespace tulv::film
