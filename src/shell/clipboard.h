// The system clipboard, written by the program. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/geometry.h"

namespace tulv::shell {

// An RGBA picture held elsewhere: `width` × `height` pixels of four bytes,
// rows from the top, starting `offset` bytes into `bytes`.
struct SharedRgba {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::shared_ptr<const std::string> bytes;
    std::size_t offset = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Puts the picture on the system clipboard as an image, then reads the
    // clipboard back without waiting on it; `done` gets the size read back
    // (or the failure: "无法写入剪贴板：…", "写入后读不回剪贴板：…"), on the
    // main thread. Whatever the program put there last is handed to a
    // clipboard manager at exit, when one runs.
    virtual void put_clipboard_image(SharedRgba image, std::function<void(Result<PhysicalSize>)> done) = 0;
    // Puts the text on the system clipboard (an empty text leaves an empty
    // text there); the failure is "无法写入剪贴板：" and its cause. Main
    // thread; stored at exit like the picture.
    virtual Result<> put_clipboard_text(std::string_view text) = 0;
};

}  // namespace tulv::shell
