// Files dragged onto the program's windows: a drop registers its paths as
// handed over by the player (so the page may send them), then the window's
// page hears every step of the drag as `file-drag`. Main thread (the shell
// calls the handler there).
#pragma once

#include "shell/pages.h"

namespace tulv::drops {
struct Context;
}

namespace tulv::drops {

class Drops;

// One step of a drag: registered when it is a drop, then told to the page.
void take_file_drag(Drops& drops, shell::Pages& pages, const shell::FileDrag& drag);

// Makes `take_file_drag` the shell's drag handler.
void install_file_drags(Context& ctx);

}  // namespace tulv::drops
