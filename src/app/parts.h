// What the start-up makes before the application and hands to it once, at
// construction: the parts that are not the platform's (app.h's `Platform`)
// and that the application cannot make itself. Nothing of it is set on the
// application afterwards; a member left empty is a part this run does not
// have (tests fill what their case uses).
#pragma once

#include "app/seams.h"
#include "conversation/replies.h"
#include "conversation/seams.h"

namespace tulv::app {

struct Parts {
    // The companion seams that a test watches or replaces: each member given
    // takes the place of the application's own (app/seams.h).
    CompanionSeams seams = {};
    // The conversation's tunables (the real program's watchdog look comes
    // from the environment in debug builds) and the seams a test replaces;
    // the delivery consent is the diagnostics' own unless one is given.
    conversation::Seams conversation = {};
    // The conversation's reply hooks that a test watches or replaces: each
    // member given takes the place of the application's own.
    conversation::ReplyHooks reply_hooks = {};
};

}  // namespace tulv::app
