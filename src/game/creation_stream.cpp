#include "game/creation_stream.h"

#include <nlohmann/json.hpp>

#include "game/creation_rows.h"


#include "account/profile_answers.h"
#include "base/read_file.h"
#include "base/runtime.h"
#include "core/core.h"
#include "game/context.h"
#include "game/creation_events.h"
#include "game/creation_frame.h"
#include "net/gateway.h"
#include "shell/file_dialog.h"

namespace tulv::game::creation {
namespace {


struct VoiceType {
    std::string_view extension;
    std::string_view content_type;
};
constexpr VoiceType kVoiceTypes[] = {
    {"mp3", "audio/mpeg"}, {"wav", "audio/wav"}, {"m4a", "audio/mp4"}, {"ogg", "audio/ogg"}, {"flac", "audio/flac"},
};

Task<Result<json>> creation_organize(Call call, std::string creation, std::string personality, std::string speech,
                                     std::string background, std::string opening) {
    json body{{"personality", std::move(personality)},
              {"speech", std::move(speech)},
              {"background", std::move(background)},
              {"opening", std::move(opening)}};
    CO_TRY(account::profile_saves::check_character_id(creation));
    auto service = call.context<Context>().core.service();
    auto request = CO_TRY(prepare_creation_post(service, "/api/creations/" + creation + "/organize", kStreamTimeLimit));
    net::gateway::request_json(request, body);
    co_return co_await await_creation_result(std::move(service), std::move(request));
}

Task<Result<json>> creation_voice_clone(Call call, std::string creation) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    auto& ctx = call.context<Context>();
    os::FileDialog dialog;
    dialog.filters = {{"MP3 / WAV / M4A / OGG / FLAC", {"mp3", "wav", "m4a", "ogg", "flac"}}};
    auto chosen = co_await shell::await_file_dialog(ctx.shell.loop, ctx.dialogs, call.label, std::move(dialog));
    const auto paths = CO_TRY(std::move(chosen));
    if (!paths || paths->empty()) co_return json(nullptr);
    const std::filesystem::path file = paths->front();

    const auto type = voice_content_type(file);
    if (!type) co_return fail(std::string(kInvalidRequest));
    auto sized = co_await regular_file_size(ctx.runtime.blocking_executor(), file);
    const auto size = CO_TRY(std::move(sized));
    if (size == 0) co_return fail(std::string(kInvalidRequest));
    if (size > kVoiceFileLimit) co_return fail(std::string(kVoiceTooLarge));
    auto read = co_await read_picked_file(ctx.runtime.blocking_executor(), file, kVoiceFileLimit);
    auto bytes = CO_TRY(std::move(read));

    auto service = ctx.core.service();
    auto request =
        CO_TRY(prepare_creation_post(service, "/api/creations/" + creation + "/voice/clone", kStreamTimeLimit));
    net::set_header(request.headers, "Content-Type", std::string(*type));
    request.body = std::move(bytes);
    co_return co_await await_creation_result(std::move(service), std::move(request));
}


// clang-format off
constexpr commands::CommandSpec kStreamRows[] = {
    as_task<&creation_organize, Arg<"creation", Text>, Arg<"personality", Text>, Arg<"speech", Text>,
            Arg<"background", Text>, Arg<"opening", Text>>(
        "creation_organize", Gate::signed_in_only, kStudio),
    as_task<&creation_voice_clone, Arg<"creation", Text>>(
        "creation_voice_clone", Gate::signed_in_only, kStudio),
};
// clang-format on

}  // namespace

Result<net::Request> prepare_creation_post(const net::ServiceHandle& service, std::string path,
                                           std::chrono::milliseconds limit) {
    if (!service) return fail(std::string(net::gateway::kNoService));
    const auto base = TRY(net::gateway::service_url(*service));
    if (!base) return fail(std::string(net::gateway::kNoService));
    const std::string saved = TRY(net::gateway::service_credentials(*service));
    std::string token = TRY(net::gateway::check_token(saved));
    auto request = net::gateway::service_post(service->service_http, *base + path);
    net::gateway::set_bearer(request, std::move(token));
    request.timeout = limit;
    return request;
}

Task<Result<ReadReply>> send_and_read(net::ServiceHandle service, net::Request request, std::size_t limit,
                                      std::string unreachable) {
    auto reply = co_await net::gateway::gateway_send(std::move(service), std::move(request));
    if (!reply) co_return fail(std::move(unreachable));
    const auto status = reply->status();
    auto body = co_await net::gateway::read_limited_body(*reply, limit);
    co_return ReadReply{status, CO_TRY(std::move(body))};
}

std::string status_failure(std::uint16_t status, std::string_view body) {
    if (auto error = net::gateway::read_service_error(body)) return std::move(error->error);
    return "HTTP " + std::to_string(status);
}

Task<Result<json>> await_creation_result(net::ServiceHandle service, net::Request request) {
    auto read = co_await send_and_read(std::move(service), std::move(request), kStreamReplyLimit,
                                       std::string(kNotConfirmed));
    const auto reply = CO_TRY(std::move(read));
    if (reply.status < 200 || reply.status > 299) co_return fail(status_failure(reply.status, reply.body));
    co_return creation_events::read_creation_events(reply.body);
}

std::string lower_extension(const std::filesystem::path& file) {
    std::string extension = file.filename().extension().string();
    if (extension.empty()) return {};
    extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

std::optional<std::string_view> voice_content_type(const std::filesystem::path& file) {
    const std::string extension = lower_extension(file);
    for (const auto& type : kVoiceTypes)
        if (type.extension == extension) return type.content_type;
    return std::nullopt;
}

Task<Result<std::uint64_t>> regular_file_size(Executor blocking_pool, std::filesystem::path file) {
    auto look = [file = std::move(file)]() -> Result<std::uint64_t> {
        std::error_code error;
        const auto status = std::filesystem::status(file, error);
        if (error || !std::filesystem::is_regular_file(status)) return fail(std::string(kUnreadableFile));
        const auto size = std::filesystem::file_size(file, error);
        if (error) return fail(std::string(kUnreadableFile));
        return static_cast<std::uint64_t>(size);
    };
    co_return co_await blocking(blocking_pool, std::move(look));
}

Task<Result<std::string>> read_picked_file(Executor blocking_pool, std::filesystem::path file, std::uint64_t limit) {
    auto read = [file = std::move(file), limit]() -> Result<std::string> {
        auto bytes = read_file(file, static_cast<std::size_t>(limit));
        if (!bytes) return fail(std::string(kUnreadableFile));
        return std::move(*bytes);
    };
    co_return co_await blocking(blocking_pool, std::move(read));
}

std::span<const commands::CommandSpec> stream_rows() { return kStreamRows; }

}  // namespace tulv::game::creation
