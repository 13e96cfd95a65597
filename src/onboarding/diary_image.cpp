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
// Links followed before giving up, as many as the system follows in a path.
constexpr int kLinkHops = 40;

Result<std::string> refused() { return fail(std::string(kBadPicture)); }

// The file a chosen path names. A link the player picked (a relative one
// counted from its own folder) leads to the file that gets the picture, so
// that replacing never turns the link into a file of its own. A path that is
// no link, or names nothing yet, is that file itself.
Result<fs::path> linked_file(fs::path path) {
    for (int hop = 0; hop < kLinkHops; ++hop) {
        struct stat info{};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        if (error) return fail(text::errno_text(error.value()));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return fail(text::errno_text(ELOOP));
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

bool folder_takes_files(const fs::path& folder) {
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

Result<> write_picture(const fs::path& path, std::string_view bytes, const FolderCheck& takes_files) {
    const fs::path file = TRY(linked_file(path));
    if (!takes_files(file.parent_path().empty() ? fs::path(".") : file.parent_path()))
        return write_in_place(file, bytes);
    // A replaced file keeps the permissions the player gave it.
    unsigned mode = kNewPictureMode;
    struct stat info{};
    if (::stat(file.c_str(), &info) == 0) mode = info.st_mode & 07777;
    return atomic_write_file(file, bytes, mode);
}

Task<Result<nlohmann::json>> save_diary_image(commands::Call call, std::string name, std::string png) {
    auto decoded = decode_picture(png);
    // The text is no longer needed: up to 27 MiB are released before the
    // player takes their time over the dialog.
    std::string().swap(png);
    auto bytes = CO_TRY(std::move(decoded));
    auto& ctx = call.context<Context>();
    // A folder that is not there (named but never made) is no place to
    // start: the dialog then starts where it likes.
    auto find_pictures = []() -> std::optional<std::string> {
        auto folder = os::pictures_folder();
        std::error_code error;
        if (!folder || !fs::is_directory(*folder, error)) return std::nullopt;
        return folder->string();
    };
    auto pictures = co_await blocking(ctx.runtime.blocking_executor(), std::move(find_pictures));
    os::FileDialog dialog{os::FileDialogKind::save, {{"PNG", {"png"}}}, picture_stem(name) + ".png",
                          std::move(pictures)};
    auto chosen = co_await shell::await_file_dialog(ctx.shell.loop, ctx.dialogs, call.label, std::move(dialog));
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
