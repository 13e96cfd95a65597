#include "shell/file_dialog.h"

#include "shell/main_answer.h"

namespace tulv::shell {

Task<Result<os::FileChoice>> await_file_dialog(Loop& loop, os::FileDialogs& dialogs, std::string owner,
                                               os::FileDialog dialog) {
    std::function<void(os::FileDialogDone)> ask = [&dialogs, owner = std::move(owner),
                                                   dialog = std::move(dialog)](os::FileDialogDone done) {
        dialogs.ask_file(owner, dialog, std::move(done));
    };
    auto chosen = co_await main_answer<os::FileChoice>(loop, std::move(ask), std::nullopt);
    co_return chosen;
}

}  // namespace tulv::shell
