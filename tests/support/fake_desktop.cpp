#include "support/fake_desktop.h"

namespace tulv::testing {

void FakeMediaRoutes::register_stream_route(std::string prefix, shell::StreamRoute route, shell::StreamCaps caps) {
    record("register_stream_route " + prefix);
    stream_routes[std::move(prefix)] = {std::move(route), caps};
}

void FakeMediaRoutes::allow_asset_file(std::string path) {
    record("allow_asset_file " + path);
    asset_files.push_back(std::move(path));
}

Result<> FakeOpener::open_external(std::string_view url) { return check("open_external", "open_external " + std::string(url)); }

Result<> FakeOpener::open_file(std::string_view path) { return check("open_file", "open_file " + std::string(path)); }

Result<> FakeOpener::reveal_file(std::string_view path) { return check("reveal_file", "reveal_file " + std::string(path)); }

Result<> FakeClipboard::put_clipboard_text(std::string_view text) {
    return check("put_clipboard_text", "put_clipboard_text " + std::string(text));
}

void FakeClipboard::put_clipboard_image(shell::SharedRgba image, std::function<void(Result<shell::PhysicalSize>)> done) {
    auto r = check("put_clipboard_image",
                   "put_clipboard_image " + std::to_string(image.width) + "x" + std::to_string(image.height));
    if (!r) return done(fail(r.error()));
    clipboard = image;
    done(clipboard_reads_back.value_or(shell::PhysicalSize{int(image.width), int(image.height)}));
}

Result<> FakeNotifier::notify(const shell::Notification& notification) {
    TRY(check("notify", "notify " + notification.title));
    notifications.push_back(notification);
    return {};
}

void FakeFileDialogs::ask_file(std::string_view owner, os::FileDialog dialog, os::FileDialogDone done) {
    auto r = check("ask_file", "ask_file " + std::string(owner));
    if (!r) return done(fail(r.error()));
    file_dialogs.push_back(std::move(dialog));
    done(file_answer);
}

}  // namespace tulv::testing
