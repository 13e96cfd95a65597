// The shell's small roles for core tests, one fake each: the screen, the
// media routes, the clipboard, opening and revealing, notifications and
// file dialogs. Each records its calls and fails as a test tells it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/file_dialog.h"
#include "shell/clipboard.h"
#include "shell/media_routes.h"
#include "shell/notifications.h"
#include "shell/opener.h"
#include "shell/screen.h"
#include "support/fake_record.h"

namespace tulv::testing {

class FakeScreen : public virtual shell::Screen {
public:
    std::vector<shell::Monitor> monitor_list{{"Fake-1", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0, true}};
    shell::PhysicalPosition cursor{100, 100};
    bool left_button = false;
    bool composited = true;

    std::vector<shell::Monitor> monitors() const override { return monitor_list; }
    std::vector<shell::Monitor> known_monitors() const override { return monitor_list; }
    bool is_composited() const override { return composited; }
    shell::PhysicalPosition cursor_position() const override { return cursor; }
    bool left_button_down() const override { return left_button; }
};

class FakeMediaRoutes : public virtual shell::MediaRoutes, public virtual FakeRecord {
public:
    struct StreamRouteEntry {
        shell::StreamRoute route;
        shell::StreamCaps caps;
    };
    std::map<std::string, StreamRouteEntry> stream_routes;
    std::vector<std::string> asset_files;

    void register_stream_route(std::string prefix, shell::StreamRoute route, shell::StreamCaps caps) override;
    void allow_asset_file(std::string path) override;
    std::string media_origin() const override { return "http://127.0.0.1:1"; }
    std::string media_stream_base() const override { return "http://127.0.0.1:1/token/stream"; }
};

class FakeClipboard : public virtual shell::Clipboard, public virtual FakeRecord {
public:
    // The clipboard's last picture; the size it reads back (none: the
    // picture's own).
    std::optional<shell::SharedRgba> clipboard;
    std::optional<shell::PhysicalSize> clipboard_reads_back;

    void put_clipboard_image(shell::SharedRgba image, std::function<void(Result<shell::PhysicalSize>)> done) override;
    Result<> put_clipboard_text(std::string_view text) override;
};

class FakeOpener : public virtual shell::Opener, public virtual FakeRecord {
public:
    Result<> open_external(std::string_view url) override;
    Result<> open_file(std::string_view path) override;
    Result<> reveal_file(std::string_view path) override;
};

class FakeNotifier : public virtual shell::Notifier, public virtual FakeRecord {
public:
    std::vector<shell::Notification> notifications;

    Result<> notify(const shell::Notification& notification) override;
};

class FakeFileDialogs : public virtual os::FileDialogs, public virtual FakeRecord {
public:
    // The file dialogs asked for, and what each answers (none: cancelled).
    std::vector<os::FileDialog> file_dialogs;
    os::FileChoice file_answer;

    void ask_file(std::string_view owner, os::FileDialog dialog, os::FileDialogDone done) override;
};

}  // namespace tulv::testing
