#include "shell/clipboard_linux.h"

#include "base/threads.h"
#include "shell/image_outputs_linux.h"

namespace tulv::shell {

void LinuxClipboard::put_clipboard_image(SharedRgba image, std::function<void(Result<PhysicalSize>)> done) {
    threads::assert_main_thread("clipboard");
    image_outputs::put_clipboard_image(std::move(image), std::move(done));
}

Result<> LinuxClipboard::put_clipboard_text(std::string_view text) {
    threads::assert_main_thread("clipboard");
    return image_outputs::put_clipboard_text(text);
}

}  // namespace tulv::shell
