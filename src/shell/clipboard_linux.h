// The system clipboard on GTK 3 (image_outputs_linux.h does the work). Main
// thread.
#pragma once

#include "shell/clipboard.h"

namespace tulv::shell {

class LinuxClipboard : public virtual Clipboard {
public:
    void put_clipboard_image(SharedRgba image, std::function<void(Result<PhysicalSize>)> done) override;
    Result<> put_clipboard_text(std::string_view text) override;
};

}  // namespace tulv::shell
