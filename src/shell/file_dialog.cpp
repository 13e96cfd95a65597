#include "shell/file_dialog.h"

#include "shell/main_answer.h"

namespace tulv::shell {

Task<Result<os::FileChoice>> await_file_dialog(Shell& shell, std::string owner, os::FileDialog dialog) {
    std::function<void(os::FileDialogDone)> ask = [&shell, owner = std::move(owner),
                                                   dialog = std::move(dialog)](os::FileDialogDone done) {
        shell.ask_file(owner, dialog, std::move(done));
    };
    auto chosen = co_await main_answer<os::FileChoice>(shell, std::move(ask), std::nullopt);
    co_return chosen;
}

}  // namespace tulv::shell
