// Addresses and files handed to the desktop through GIO, and files shown in
// the file manager over D-Bus. Main thread.
#pragma once

#include "shell/opener.h"

namespace tulv::shell {

class LinuxOpener : public virtual Opener {
public:
    Result<> open_external(std::string_view url) override;
    Result<> open_file(std::string_view path) override;
    Result<> reveal_file(std::string_view path) override;
};

}  // namespace tulv::shell
