#include "game/creation_upload.h"

#include "game/creation_rows.h"

#include <cerrno>
#include <cstdio>

#include "account/profile_answers.h"
#include "base/json.h"
#include "base/record_json.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "core/core.h"
#include "log/logger.h"
#include "game/context.h"
#include "game/creation_frame.h"
#include "game/creation_stream.h"
#include "net/service_call.h"
#include "shell/file_dialog.h"

namespace tulv::game::creation {
namespace {


// The service's answer to an action upload.
struct UploadedFile {
    std::string file_id;
};
BOOST_DESCRIBE_STRUCT(UploadedFile, (), (file_id))
constexpr record::Rules json_rules(const UploadedFile*) { return {.naming = record::Naming::camel_case}; }

constexpr std::chrono::seconds kReferenceTimeLimit{60};
constexpr std::chrono::seconds kActionTimeLimit{300};
// A piece of an action file; the client asks for at most its own buffer.
constexpr std::size_t kFilePiece = 256 * 1024;

std::optional<os::FileFilter> action_filter(std::string_view kind) {
    if (kind == "video") return os::FileFilter{"MP4", {"mp4"}};
    if (kind == "image") return os::FileFilter{"PNG / JPG / WebP", {"png", "jpg", "jpeg", "webp"}};
    if (kind == "audio") return os::FileFilter{"MP3 / WAV / M4A / OGG", {"mp3", "wav", "m4a", "ogg"}};
    return std::nullopt;
}

Task<Result<json>> creation_reference_add(Call call, std::string creation) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    auto& ctx = call.context<Context>();
    os::FileDialog dialog;
    dialog.kind = os::FileDialogKind::open_many;
    dialog.filters = {{"PNG / JPG", {"png", "jpg", "jpeg"}}};
    auto chosen = co_await shell::await_file_dialog(ctx.shell.loop, ctx.dialogs, call.label, std::move(dialog));
    const auto paths = CO_TRY(std::move(chosen));
    if (!paths || paths->empty()) co_return json(nullptr);

    // The route and the sign-in are asked once, before the first file.
    auto service = ctx.core.service();
    const auto prepared =
        CO_TRY(prepare_creation_post(service, "/api/creations/" + creation + "/references", kReferenceTimeLimit));
    json last;
    for (const std::filesystem::path file : *paths) {
        const auto type = reference_content_type(file);
        if (!type) co_return fail(std::string(kBadReference));
        auto sized = co_await regular_file_size(ctx.runtime.blocking_executor(), file);
        const auto size = CO_TRY(std::move(sized));
        if (size == 0) co_return fail(std::string(kBadReference));
        if (size > kReferenceLimit) co_return fail(std::string(kReferenceTooLarge));
        auto read = co_await read_picked_file(ctx.runtime.blocking_executor(), file, kReferenceLimit);
        auto bytes = CO_TRY(std::move(read));

        net::Request request = prepared;
        net::set_header(request.headers, "Content-Type", std::string(*type));
        request.body = std::move(bytes);
        auto sent = co_await send_and_read(service, std::move(request), kReferenceReplyLimit,
                                           std::string(kPictureNotSent));
        const auto reply = CO_TRY(std::move(sent));
        last = CO_TRY(upload_reply_value(reply.status, reply.body));
    }
    co_return last;
}

Task<Result<json>> creation_action_upload(Call call, std::string creation, std::string kind, std::uint64_t max_mb) {
    CO_TRY(account::profile_saves::check_character_id(creation));
    auto filter = action_filter(kind);
    if (!filter) co_return fail(std::string(kBadUploadKind));
    auto& ctx = call.context<Context>();
    os::FileDialog dialog;
    dialog.filters = {std::move(*filter)};
    auto chosen = co_await shell::await_file_dialog(ctx.shell.loop, ctx.dialogs, call.label, std::move(dialog));
    const auto paths = CO_TRY(std::move(chosen));
    if (!paths || paths->empty()) co_return json(nullptr);
    const std::filesystem::path file = paths->front();

    auto sized = co_await regular_file_size(ctx.runtime.blocking_executor(), file);
    const auto size = CO_TRY(std::move(sized));
    if (size == 0) co_return fail(std::string(kBadActionUpload));
    if (const auto limit = action_size_limit(max_mb); limit && size > *limit)
        co_return fail(std::string(kActionTooLarge));
    // The file is streamed, not read here; opening it shows now whether it
    // can be read at all.
    auto opens = [file] {
        std::FILE* f = std::fopen(file.c_str(), "rbe");
        if (f) std::fclose(f);
        return f != nullptr;
    };
    if (!co_await blocking(ctx.runtime.blocking_executor(), std::move(opens)))
        co_return fail(std::string(kUnreadableFile));
    const auto name = file.filename();
    if (name.empty()) co_return fail(std::string(kUnreadableFile));
    const std::string filename = utf8::lossy(name.string());

    auto service = ctx.core.service();
    auto request = CO_TRY(prepare_creation_post(service, "/api/creations/" + creation + "/action-uploads/" + kind,
                                                kActionTimeLimit));
    net::set_header(request.headers, "Content-Type", "application/octet-stream");
    auto changed = std::make_shared<std::atomic<bool>>(false);
    request.streamed_body = sized_file_body(file, size, changed);
    request.streamed_length = size;
    request.reopen_body = [file, size, changed] { return sized_file_body(file, size, changed); };
    auto sent = co_await send_and_read(service, std::move(request), kActionReplyLimit, std::string(kFileNotSent));
    if (changed->load()) co_return fail(std::string(kUnreadableFile));
    const auto reply = CO_TRY(std::move(sent));
    const auto value = CO_TRY(upload_reply_value(reply.status, reply.body));
    co_return action_upload_answer(value, filename);
}


// clang-format off
constexpr commands::CommandSpec kUploadRows[] = {
    as_task<&creation_reference_add, Arg<"creation", Text>>(
        "creation_reference_add", Gate::signed_in_only, kStudio),
    as_task<&creation_action_upload, Arg<"creation", Text>, Arg<"kind", Text>, Arg<"maxMb", std::uint64_t>>(
        "creation_action_upload", Gate::signed_in_only, kStudio),
};
// clang-format on

}  // namespace

std::optional<std::string_view> reference_content_type(const std::filesystem::path& file) {
    const std::string extension = lower_extension(file);
    if (extension == "png") return "image/png";
    if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
    return std::nullopt;
}

std::optional<std::uint64_t> action_size_limit(std::uint64_t max_mb) {
    constexpr std::uint64_t kMebibyte = 1'048'576;
    if (max_mb > UINT64_MAX / kMebibyte) return std::nullopt;
    return max_mb * kMebibyte;
}

Result<json> upload_reply_value(std::uint16_t status, std::string_view body) {
    if (status < 200 || status > 299) return fail(status_failure(status, body));
    auto value = json_io::parse_strict(body);
    if (!value) {
        log::log_unreadable_json("upload_reply", value.error());
        return fail(std::string(net::service_call::kProtocolError));
    }
    return std::move(*value);
}

Result<json> action_upload_answer(const json& reply, std::string_view filename) {
    auto uploaded = record::read_value<UploadedFile>(reply);
    if (!uploaded) {
        log::log_unreadable_json("action_upload", uploaded.error());
        return fail(std::string(net::service_call::kProtocolError));
    }
    json answer = json::object();
    answer["fileId"] = std::move(uploaded->file_id);
    answer["filename"] = std::string(filename);
    return answer;
}

net::BodySource sized_file_body(std::filesystem::path file, std::uint64_t size,
                                std::shared_ptr<std::atomic<bool>> changed) {
    struct Source {
        std::filesystem::path file;
        std::uint64_t left = 0;
        std::shared_ptr<std::atomic<bool>> changed;
        std::shared_ptr<std::FILE> open;
    };
    auto source = std::make_shared<Source>(Source{std::move(file), size, std::move(changed), nullptr});
    return [source](char* buffer, std::size_t capacity) -> Result<std::size_t> {
        auto broken = [&] {
            source->changed->store(true);
            return fail(std::string(kUnreadableFile));
        };
        if (!source->open) {
            std::FILE* f = std::fopen(source->file.c_str(), "rbe");
            if (!f) return broken();
            source->open.reset(f, [](std::FILE* handle) { std::fclose(handle); });
        }
        // A file that grew meanwhile is no longer the file that was checked:
        // its last piece goes only when nothing follows it.
        auto grew = [&] {
            char extra = 0;
            return std::fread(&extra, 1, 1, source->open.get()) != 0;
        };
        if (source->left == 0) return grew() ? broken() : Result<std::size_t>(0);
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>({capacity, kFilePiece, source->left}));
        const std::size_t got = std::fread(buffer, 1, want, source->open.get());
        if (got == 0) return broken();
        source->left -= got;
        if (source->left == 0 && grew()) return broken();
        return got;
    };
}

std::span<const commands::CommandSpec> upload_rows() { return kUploadRows; }

}  // namespace tulv::game::creation
