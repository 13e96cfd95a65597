// Handing addresses and files to the desktop: the default browser, the
// default program for a file, the file manager. Main thread.
#pragma once

#include <string_view>

#include "base/result.h"

namespace tulv::shell {

class Opener {
public:
    virtual ~Opener() = default;

    // Opens an address in the default browser.
    virtual Result<> open_external(std::string_view url) = 0;
    // Opens a local file with the default program for its type; the error is
    // the launcher's own text.
    virtual Result<> open_file(std::string_view path) = 0;
    // Shows the file selected in the file manager, or opens its folder where
    // no file manager answers; does not wait for the file manager.
    virtual Result<> reveal_file(std::string_view path) = 0;
};

}  // namespace tulv::shell
