#include "conversation/task_threads.h"

#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "account/profile_answers.h"
#include "base/ids.h"
#include "base/record_json.h"
#include "base/utf8.h"
#include "commands/call.h"
#include "conversation/context.h"
#include "conversation/conversation.h"
#include "conversation/said_receipt.h"
#include "conversation/turn_context.h"
#include "conversation/turn_stream.h"
#include "core/core.h"
#include "net/gateway.h"
#include "net/service_call.h"
#include "settings/locale_store.h"
#include "shell/reply.h"

namespace tulv::conversation::task_threads {
namespace {

using account::profile_saves::check_character_id;

// Every id of these commands follows the service's one rule; only the text
// of the refusal differs.
Result<> check_id(std::string_view id, std::string_view refusal) {
    if (!is_uuid_v7_hex(id)) return fail(std::string(refusal));
    return {};
}

// A plain request of the table: its reply body, or the routine's text.
Task<Result<nlohmann::json>> plain_request(Context& ctx, net::Method method, std::string path) {
    auto service = ctx.conversation.service();
    if (!service) co_return fail(std::string(net::gateway::kNoService));
    co_return co_await net::service_call::await_service_request(method, std::move(service), std::move(path),
                                                               std::nullopt, std::nullopt);
}

}  // namespace

Result<> check_task_id(std::string_view id) { return check_id(id, kBadTask); }

Result<std::string> thread_path(std::string_view task, std::optional<double> before) {
    TRY(check_task_id(task));
    std::string path = "/api/tasks/" + std::string(task) + "/thread";
    if (!before) return path;
    // −0 compares equal to 0 and passes; it is written without its sign.
    if (!std::isfinite(*before) || *before < 0) return fail(std::string(kBadCursor));
    return path + "?before=" + fmt::format("{:.3f}", *before == 0 ? 0.0 : *before);
}

Result<std::string> thread_message(std::string_view text) {
    const std::string_view trimmed = utf8::trim_white_space(text);
    if (trimmed.empty()) return fail(std::string(kEmptyMessage));
    if (utf8::length(trimmed) > kMessageLimit) return fail(std::string(kMessageTooLong));
    return std::string(trimmed);
}

turn_request::TurnRequest thread_turn(std::string text, std::string task, std::string time, std::string time_zone,
                                      std::string locale) {
    turn_request::TurnRequest request;
    request.input = turn_request::Said{std::move(text)};
    request.moment.time = std::move(time);
    request.moment.time_zone = std::move(time_zone);
    request.locale = std::move(locale);
    request.reply = turn_request::ReplyMedium::text;
    request.speak = false;
    request.bubbles = false;
    request.thread = true;
    request.task = std::move(task);
    return request;
}

Task<Result<nlohmann::json>> tasks_list(commands::Call call, std::string character) {
    CO_TRY(check_character_id(character));
    co_return co_await plain_request(call.context<Context>(), net::Method::get, "/api/tasks?character=" + character);
}

Task<Result<nlohmann::json>> tasks_thread(commands::Call call, std::string task, std::optional<double> before) {
    auto path = thread_path(task, before);
    if (!path) co_return std::unexpected(std::move(path).error());
    co_return co_await plain_request(call.context<Context>(), net::Method::get, std::move(*path));
}

Task<Result<>> tasks_seen(commands::Call call, std::string task) {
    CO_TRY(check_task_id(task));
    auto answer = co_await plain_request(call.context<Context>(), net::Method::post, "/api/tasks/" + task + "/seen");
    if (!answer) co_return std::unexpected(std::move(answer).error());
    co_return Result<>{};
}

Task<Result<>> tasks_stop(commands::Call call, std::string run) {
    CO_TRY(check_id(run, kBadRun));
    auto answer =
        co_await plain_request(call.context<Context>(), net::Method::post, "/api/workspace/runs/" + run + "/stop");
    if (!answer) co_return std::unexpected(std::move(answer).error());
    co_return Result<>{};
}

Task<Result<nlohmann::json>> tasks_say(commands::Call call, std::string character, std::string task, std::string text) {
    auto& ctx = call.context<Context>();
    CO_TRY(check_character_id(character));
    if (task != kNewTask) CO_TRY(check_task_id(task));
    auto message = thread_message(text);
    if (!message) co_return std::unexpected(std::move(message).error());
    auto zone = turn_context::time_zone_name(turn_context::read_zone_sources());
    if (!zone) co_return std::unexpected(std::move(zone).error());
    auto locale = settings::locale_store::player_locale(ctx.core.catalogue.state);
    if (!locale) co_return std::unexpected(std::move(locale).error());
    auto request = thread_turn(std::move(*message), task, turn_context::local_rfc3339(std::time(nullptr)),
                               std::move(*zone), std::move(*locale));
    // The key is also the turn's id, which the page reports once it showed
    // the reply.
    const std::string key = new_uuid_v7_hex();
    auto service = ctx.conversation.service();
    if (!service) co_return fail(std::string(net::gateway::kNoService));
    auto http = service->service_http;
    auto outcome = co_await turn_stream::run_turn_stream(std::move(service), character, key, std::move(http),
                                                         std::move(request));
    // A refusal by the service fails with its bare code, as the chat turn's
    // does; the page keeps its own words for a failed send.
    if (!outcome) co_return fail(std::move(outcome).error().text);
    ctx.analytics.analytics_event("message_sent", nlohmann::json{{"character", character}});
    Said said;
    said.task = std::move(outcome->task);
    if (outcome->line) said.reply = ThreadReply{key, outcome->line->text};
    co_return shell::prewritten_json(record::write_json(said));
}

Task<Result<>> tasks_presented(commands::Call call, std::string character, std::string turn) {
    CO_TRY(check_character_id(character));
    CO_TRY(check_id(turn, kBadTurn));
    auto service = call.context<Context>().conversation.service();
    if (!service) co_return fail(std::string(net::gateway::kNoService));
    auto receipt = co_await said_receipt::post_said_receipt(std::move(service), std::move(character), std::move(turn));
    if (!receipt) co_return std::unexpected(std::move(receipt).error());
    co_return Result<>{};
}

}  // namespace tulv::conversation::task_threads
