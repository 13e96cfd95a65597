// The program's one way to ask the player for a file: a native open or save
// dialog owned by one of the program's windows, with named filters whose
// extensions match in any letter case (a camera's "IMG.PNG" is a picture as
// much as "img.png"). The Linux shell shows it with `GtkFileChooserNative`
// (file_dialog_linux.h); the tests' shell answers through this same
// interface with what each test scripts.
//
// Threads: `ask_file` on the main thread only, and `done` runs there; tasks
// await a dialog through `shell::ask_file` (shell/file_dialog.h), so no
// thread ever blocks on one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tulv::os {

// A named filter over file-name extensions, written without the dot; the
// order is the order the dialog lists them in.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    bool operator==(const FileFilter&) const = default;
};

enum class FileDialogKind {
    open_one,   // one existing file
    open_many,  // one or more existing files
    save,       // a file to write, the player confirming an overwrite
};

struct FileDialog {
    FileDialogKind kind = FileDialogKind::open_one;
    // None: every file is shown.
    std::vector<FileFilter> filters;
    // The name a save dialog starts with; unused for opening.
    std::string suggested_name;
    // Where the dialog starts; none: where the dialog itself likes.
    std::optional<std::string> folder;
    bool operator==(const FileDialog&) const = default;
};

// The chosen local paths in the dialog's order (a single one unless the
// dialog took many); none when the player cancelled.
using FileChoice = std::optional<std::vector<std::string>>;
using FileDialogDone = std::function<void(Result<FileChoice>)>;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Shows `dialog` modal to the window labelled `owner`; `done` hears the
    // answer once the player gives it, or the failure to show it (no such
    // window).
    virtual void ask_file(std::string_view owner, FileDialog dialog, FileDialogDone done) = 0;
};

// The glob a dialog matches an extension with, each letter in both cases:
// "png" gives "*.[pP][nN][gG]". A dialog run by another process (the
// desktop's portal) takes globs only, so case cannot be folded otherwise.
std::string extension_glob(std::string_view extension);

}  // namespace tulv::os
