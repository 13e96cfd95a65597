// What the desktop says about the program in front: whether a full-screen
// program other than ours covers its display (quiet mode freezes the
// character then). The answer is "not full-screen", not an error, where the
// desktop cannot tell (no EWMH window manager). Presentation mode has no
// counterpart on X11.
//
// Blocking: the blocking pool, one call at a time.
#pragma once

#include "base/result.h"

namespace tulv::os {

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual Result<bool> fullscreen_in_front() = 0;
};

}  // namespace tulv::os
