// The pointer as the operating system sees it now: its position in physical
// pixels of the virtual screen and whether the left button is held, read in
// one query (not from queued events). Each polling thread owns its own
// reader: the Linux one (pointer_linux.h) keeps a private X connection, so
// a poll never wakes the GTK loop.
//
// One thread per reader.
#pragma once

#include <memory>

#include "base/result.h"

namespace tulv::os {

struct PointerReading {
    int x = 0;
    int y = 0;
    bool left_down = false;
};

class Pointer {
public:
    virtual ~Pointer() = default;
    virtual Result<PointerReading> read() = 0;
};

// Opens a reader for the calling thread, which then owns it (any thread).
class Pointers {
public:
    virtual ~Pointers() = default;
    virtual Result<std::unique_ptr<Pointer>> open_pointer() = 0;
};

}  // namespace tulv::os
