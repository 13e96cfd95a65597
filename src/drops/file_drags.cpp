#include "drops/file_drags.h"

#include "core/core.h"
#include "drops/context.h"
#include "drops/drops.h"
#include "shell/file_drag.h"

namespace tulv::drops {

void take_file_drag(Drops& drops, shell::Pages& pages, const shell::FileDrag& drag) {
    // Registered before the page hears of the drop: the send it asks for
    // next finds the paths in place.
    if (drag.kind == shell::FileDragKind::drop) drops.hand_over(drag.paths);
    pages.emit_to(drag.label, std::string(shell::kFileDragEvent), shell::file_drag_payload(drag));
}

void install_file_drags(Context& ctx) {
    ctx.pages.set_file_drag_handler(
        [&ctx](const shell::FileDrag& drag) { take_file_drag(ctx.drops, ctx.pages, drag); });
}

}  // namespace tulv::drops
