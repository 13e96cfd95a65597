// The tray icon: one icon in the desktop's notification area with a tooltip,
// an image and a menu whose entries carry ids. Choosing an entry hands its id
// to the icon's handler.
//
// The menu is addressed by entry id, never by toolkit handle: the caller
// builds it once from `TrayMenuEntry` records and later changes texts, check
// marks, enabled states and accelerators by id, or inserts a top-level entry.
// Ids are unique within one icon's menu; separators have none.
//
// Threads: everything here runs on the GTK main thread, and the menu handler
// is called there, from the main loop (never from inside one of these calls),
// so it may change or remove the icon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shortcuts.h"
#include "base/result.h"

namespace tulv::shell {

// 8-bit RGBA, straight alpha, rows from top to bottom.
struct TrayImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4 bytes
};

inline constexpr std::uint32_t kMaxTrayImageSide = 1024;

// Refuses an empty image, one larger than kMaxTrayImageSide on a side, and
// pixels that do not fill width × height.
Result<> check_tray_image(const TrayImage& image);

enum class TrayEntryKind { item, check_item, submenu, separator };

struct TrayMenuEntry {
    TrayEntryKind kind = TrayEntryKind::item;
    std::string id;  // unique in the menu; empty for separators
    std::string text;
    bool enabled = true;
    bool checked = false;                 // check items only
    std::optional<Shortcut> accelerator;  // shown beside the text; binds nothing
    std::vector<TrayMenuEntry> children;  // submenus only
};

using TrayMenu = std::vector<TrayMenuEntry>;

using TrayMenuHandler = std::function<void(const std::string& entry_id)>;

struct TrayIconOptions {
    std::string id;  // letters, digits, '-' and '_'
    std::string tooltip;
    std::optional<TrayImage> image;  // none: the application's own icon
    TrayMenu menu;
    TrayMenuHandler on_menu;  // items and check items; a submenu's own entry reports nothing
};

// Refuses an id outside letters, digits, '-' and '_' (it names the icon on
// the session bus), a bad tooltip text, a bad image; not the menu, which
// `TrayMenuModel::build` checks.
Result<> check_tray_icon_options(const TrayIconOptions& options);

class TrayIcon {
public:
    virtual ~TrayIcon() = default;

    virtual const std::string& id() const = 0;
    virtual Result<> set_tooltip(std::string_view text) = 0;
    virtual Result<> set_image(const TrayImage& image) = 0;

    // Replaces the whole menu.
    virtual Result<> set_menu(TrayMenu menu) = 0;
    // Inserts a top-level entry before the one at `position` (at the end when
    // `position` is past the last).
    virtual Result<> insert_entry(std::size_t position, TrayMenuEntry entry) = 0;

    virtual Result<> set_entry_text(std::string_view entry_id, std::string_view text) = 0;
    // Changes the mark only; the handler hears nothing of it.
    virtual Result<> set_entry_checked(std::string_view entry_id, bool checked) = 0;
    virtual Result<> set_entry_enabled(std::string_view entry_id, bool enabled) = 0;
    virtual Result<> set_entry_accelerator(std::string_view entry_id, std::optional<Shortcut> accelerator) = 0;

    virtual Result<> set_visible(bool visible) = 0;
    virtual bool is_visible() const = 0;
};

class Tray {
public:
    virtual ~Tray() = default;

    // Refused when an icon with this id exists. The icon is visible at once.
    virtual Result<TrayIcon*> create_icon(TrayIconOptions options) = 0;
    // The icon stays valid until `remove_icon` or the end of the tray.
    virtual TrayIcon* find_icon(std::string_view id) = 0;
    virtual Result<> remove_icon(std::string_view id) = 0;
};

}  // namespace tulv::shell
