// A line's pose follow-up: she takes another idle pose after saying it, at
// once after a text reply and, after a video reply, once the pet reports the
// reply played. The change runs as a task of its own on the shared runtime,
// so its callers (which hold the reply queue) never wait for it; its outcome
// is only logged, since a pose she lacks ends the follow-up, not the reply.
#pragma once

#include "conversation/turn_events.h"

namespace tulv::conversation {
struct Context;
}

namespace tulv::conversation::later_pose {

// Any thread; returns at once.
void spawn_change_later(Context& ctx, turn_events::LaterPose pose);

}  // namespace tulv::conversation::later_pose
