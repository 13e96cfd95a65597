#include "onboarding/diary_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/atomic_write.h"
#include "base/out_file.h"
#include "base/runtime.h"
#include "base/text.h"
#include "base/utf8.h"
#include "onboarding/context.h"
#include "os/file_dialog.h"
#include "os/known_folders.h"
#include "shell/file_dialog.h"

namespace tulv::onboarding::diary_image {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPngStart = "\x89PNG";
constexpr std::size_t kPictureMin = 8;
constexpr std::string_view kDropped = "\"*/:<>?\\|";
// A new picture reads like any other file the player saves.
constexpr unsigned kNewPictureMode = 0644;

Result<std::string> refused() { return fail(std::string(kBadPicture)); }

// Whether the folder holding `path` lets us add a file there.
bool folder_takes_files(const fs::path& path) {
    const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    return ::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

Result<> write_in_place(const fs::path& path, std::string_view bytes) {
    auto file = TRY(OutFile::create(path, kNewPictureMode, OutFile::Mode::masked));
    TRY(file.write(bytes));
    return file.close();
}

}  // namespace

Result<std::string> decode_picture(std::string_view base64) {
    // Longer text than the largest picture needs is refused unread.
    if (base64.size() > (kPictureLimit + 2) / 3 * 4) return refused();
    auto bytes = text::decode_base64(base64);
    if (!bytes || bytes->size() < kPictureMin || bytes->size() > kPictureLimit || !bytes->starts_with(kPngStart))
        return refused();
    return std::move(*bytes);
}

std::string picture_stem(std::string_view name) {
    std::string kept;
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < name.size() && count < kStemLimit) {
        const std::size_t start = pos;
        const char32_t scalar = utf8::decode(name, pos);
        if (scalar == 0 || (scalar < 0x80 && kDropped.find(char(scalar)) != std::string_view::npos)) continue;
        kept.append(name.substr(start, pos - start));
        ++count;
    }
    return kept;
}

Result<> write_picture(const fs::path& path, std::string_view bytes) {
    if (!folder_takes_files(path)) return write_in_place(path, bytes);
    // A replaced file keeps the permissions the player gave it.
    unsigned mode = kNewPictureMode;
    struct stat info{};
    if (::stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;
    return atomic_write_file(path, bytes, mode);
}

Task<Result<nlohmann::json>> save_diary_image(commands::Call call, std::string name, std::string png) {
    auto decoded = decode_picture(png);
    // The text is no longer needed: up to 27 MiB are released before the
    // player takes their time over the dialog.
    std::string().swap(png);
    auto bytes = CO_TRY(std::move(decoded));
    auto& ctx = call.context<Context>();
    auto find_pictures = []() -> std::optional<std::string> {
        auto folder = os::pictures_folder();
        return folder ? std::optional<std::string>(folder->string()) : std::nullopt;
    };
    auto pictures = co_await blocking(ctx.runtime.blocking_executor(), std::move(find_pictures));
    os::FileDialog dialog{os::FileDialogKind::save, {{"PNG", {"png"}}}, picture_stem(name) + ".png",
                          std::move(pictures)};
    auto chosen = co_await shell::await_file_dialog(ctx.shell, call.label, std::move(dialog));
    const auto choice = CO_TRY(std::move(chosen));
    if (!choice || choice->empty()) co_return nlohmann::json(false);
    auto write = [path = fs::path(choice->front()), bytes = std::move(bytes)] {
        return write_picture(path, bytes);
    };
    auto written = co_await blocking(ctx.runtime.blocking_executor(), std::move(write));
    if (!written) co_return fail(std::string(kSaveFailed) + written.error());
    co_return nlohmann::json(true);
}

}  // namespace tulv::onboarding::diary_image
