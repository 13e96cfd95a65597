#include "capture/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "capture/context.h"
#include "core/core.h"
#include "shell/file_dialog.h"
#include "shell/main_answer.h"
#include "shell/main_call.h"
#include "base/atomic_write.h"
#include "base/clock.h"
#include "base/fd.h"
#include "base/runtime.h"
#include "base/wake.h"
#include "capture/capture.h"
#include "capture/rendered_image.h"
#include "capture/session.h"
#include "commands/args.h"
#include "commands/call.h"
#include "commands/window_guards.h"
#include "os/known_folders.h"
#include "os/file_dialog.h"
#include "shell/clipboard.h"
#include "shell/opener.h"

namespace tulv::capture {
namespace {

namespace fs = std::filesystem;
namespace w = commands::window_guards;

std::string errno_text(int error) { return std::strerror(error); }

// The common frame's first steps: the window, the body and its one copy.
Result<SharedImage> take_body(const commands::Call& call, commands::RawBody& body) {
    TRY(w::require_capture_window(call.label));
    TRY(read_rendered_body(body.kind, body.bytes));
    return std::make_shared<const std::string>(std::move(body.bytes));
}

// Ends with the output's result: logged when it failed, the session closed
// when it succeeded.
Result<> conclude(capture::Context& ctx, std::string_view output, Result<> result) {
    TRY(log_capture_output(ctx, output, std::move(result)));
    finish_capture_session(ctx);
    return {};
}

template <class F>
Task<std::invoke_result_t<F>> pool_job(capture::Context& ctx, F work) {
    auto out = co_await blocking(ctx.runtime.blocking_executor(), std::move(work));
    co_return out;
}

Task<Result<>> copy_to_clipboard(capture::Context& ctx, SharedImage body) {
    const auto image = decode_rendered_image(*body);
    if (!image) co_return fail(image.error());
    const shell::SharedRgba rgba{image->width, image->height, body, 8};
    auto& capture = ctx.capture;
    std::string last_error;
    for (int attempt = 1; attempt <= capture.clipboard_attempts; ++attempt) {
        if (attempt > 1) co_await capture.clock.sleep_until(capture.clock.now() + capture.clipboard_pause);
        std::function<void(std::function<void(Result<shell::PhysicalSize>)>)> put =
            [&ctx, rgba](std::function<void(Result<shell::PhysicalSize>)> done) {
                ctx.clipboard.put_clipboard_image(rgba, std::move(done));
            };
        auto read_back = co_await tulv::shell::main_answer<shell::PhysicalSize>(ctx.shell.loop, std::move(put), std::chrono::seconds(10));
        if (!read_back) {
            last_error = read_back.error();
        } else if (std::uint32_t(read_back->width) == image->width &&
                   std::uint32_t(read_back->height) == image->height) {
            co_return Result<>{};
        } else {
            last_error = std::string(kClipboardMismatch);
        }
    }
    co_return fail(last_error);
}

Result<> save_file(const SharedImage& body, const fs::path& path) {
    const auto image = TRY(decode_rendered_image(*body));
    const auto png = TRY(encode_capture_png(image));
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    auto written = atomic_write_file(path, png, 0644);
    if (!written) return fail(std::string(kSaveFailed) + written.error());
    return {};
}

std::optional<fs::path> runtime_dir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || *dir != '/') return std::nullopt;
    return fs::path(dir);
}

// Blocking: the PNG in the private folder; its path.
Result<fs::path> write_open_copy(const SharedImage& body, const fs::path& data_dir) {
    const auto image = TRY(decode_rendered_image(*body));
    const auto png = TRY(encode_capture_png(image));
    const auto folder = TRY(open_copy_folder(runtime_dir(), data_dir / "work" / "cache" / "capture-open"));
    remove_old_copies(folder, fs::file_time_type::clock::now());
    return write_private_copy(folder, capture_file_name(std::chrono::system_clock::now(), true), png);
}

// A folder that is a real directory (no link), ours and closed to others.
Result<> check_private_folder(const fs::path& folder) {
    struct stat info{};
    if (::lstat(folder.c_str(), &info) != 0) return fail(errno_text(errno));
    if (!S_ISDIR(info.st_mode)) return fail(folder.string() + " 不是文件夹");
    if (info.st_uid != ::getuid()) return fail(folder.string() + " 不属于当前用户");
    if ((info.st_mode & 077) != 0) return fail(folder.string() + " 对其他用户开放");
    return {};
}

Result<> make_private_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(errno));
    return check_private_folder(folder);
}

}  // namespace

Result<> log_capture_output(capture::Context& ctx, std::string_view output, Result<> result) {
    if (!result)
        log::log_event(ctx.core.logger, log::LogModule::app, log::LogLevel::error, "capture_output_failed",
                       std::nullopt, nlohmann::json{{"output", output}, {"error", result.error()}});
    return result;
}

Result<fs::path> open_copy_folder(const std::optional<fs::path>& runtime, const fs::path& fallback) {
    if (runtime && check_private_folder(*runtime))
        if (make_private_folder(*runtime / "tulv-capture")) return *runtime / "tulv-capture";
    std::error_code error;
    fs::create_directories(fallback.parent_path(), error);
    if (error) return fail(std::string(kTempFolderFailed) + error.message());
    if (auto made = make_private_folder(fallback); !made) return fail(std::string(kTempFolderFailed) + made.error());
    return fallback;
}

void remove_old_copies(const fs::path& folder, fs::file_time_type now, std::chrono::seconds age) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    for (const auto& entry : entries) {
        std::error_code ignored;
        const auto changed = entry.last_write_time(ignored);
        if (ignored || changed > now) continue;
        if (now - changed > age) fs::remove(entry.path(), ignored);
    }
}

Result<fs::path> write_private_copy(const fs::path& folder, const std::string& name, std::string_view bytes) {
    const std::string stem = name.ends_with(".png") ? name.substr(0, name.size() - 4) : name;
    for (int n = 1; n <= 100; ++n) {
        const fs::path path = folder / (n == 1 ? name : stem + "-" + std::to_string(n) + ".png");
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno == EEXIST) continue;
        if (!fd) return fail(std::string(kTempFileFailed) + errno_text(errno));
        if (auto written = write_all(fd.get(), bytes); !written) {
            fd.reset();
            ::unlink(path.c_str());
            return fail(std::string(kTempFileFailed) + errno_text(written.error()));
        }
        if (const int error = fd.close(); error != 0) return fail(std::string(kTempFileFailed) + errno_text(error));
        return path;
    }
    return fail(std::string(kTempFileFailed) + errno_text(EEXIST));
}

std::string capture_file_name(std::chrono::system_clock::time_point when, bool milliseconds) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    std::string name = std::string("Tulv-") + text;
    if (milliseconds) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
        char part[8];
        std::snprintf(part, sizeof part, "-%03d", int(ms < 0 ? ms + 1000 : ms));
        name += part;
    }
    return name + ".png";
}

Task<Result<>> capture_to_clipboard(commands::Call call, commands::RawBody body) {
    auto& ctx = call.context<capture::Context>();
    auto taken = take_body(call, body);
    if (!taken) co_return fail(taken.error());
    auto copied = co_await copy_to_clipboard(ctx, *taken);
    co_return conclude(ctx, "clipboard", std::move(copied));
}

Task<Result<>> capture_to_file(commands::Call call, commands::RawBody body) {
    auto taken = take_body(call, body);
    if (!taken) co_return fail(taken.error());
    if (auto image = decode_rendered_image(**taken); !image) co_return fail(image.error());
    auto& ctx = call.context<capture::Context>();
    std::function<std::optional<std::string>()> find_pictures = [] {
        auto folder = os::pictures_folder();
        return folder ? std::optional<std::string>(folder->string()) : std::nullopt;
    };
    auto pictures = co_await pool_job(ctx, std::move(find_pictures));
    os::FileDialog dialog{os::FileDialogKind::save, {{"PNG", {"png"}}},
                          capture_file_name(std::chrono::system_clock::now(), false), std::move(pictures)};
    auto chosen = co_await shell::await_file_dialog(ctx.shell.loop, ctx.dialogs, call.label, std::move(dialog));
    if (!chosen) co_return log_capture_output(ctx, "file", fail(chosen.error()));
    if (!*chosen || (*chosen)->empty()) co_return Result<>{};
    std::function<Result<>()> save = [body = *taken, path = fs::path((*chosen)->front())] {
        return save_file(body, path);
    };
    auto saved = co_await pool_job(ctx, std::move(save));
    co_return conclude(ctx, "file", std::move(saved));
}

Task<Result<>> capture_open_with(commands::Call call, commands::RawBody body) {
    auto taken = take_body(call, body);
    if (!taken) co_return fail(taken.error());
    auto& ctx = call.context<capture::Context>();
    std::function<Result<fs::path>()> write = [body = *taken, data_dir = ctx.core.data_dir] {
        return write_open_copy(body, data_dir);
    };
    auto written = co_await pool_job(ctx, std::move(write));
    if (!written) co_return conclude(ctx, "open", fail(written.error()));
    std::function<Result<>()> open = [&ctx, path = written->string()] {
        auto opened = ctx.opener.open_file(path);
        if (!opened) return Result<>(fail(std::string(kOpenFailed) + opened.error()));
        return Result<>{};
    };
    auto opened = co_await shell::call_on_main(ctx.shell.loop, std::move(open));
    co_return conclude(ctx, "open", std::move(opened));
}

}  // namespace tulv::capture
