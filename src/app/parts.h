// What the start-up makes before the application and hands to it once, at
// construction: the parts that are not the platform's (app.h's `Platform`)
// and that the application cannot make itself. Nothing of it is set on the
// application afterwards; a member left empty is a part this run does not
// have (tests fill what their case uses).
#pragma once

namespace tulv::app {

struct Parts {};

}  // namespace tulv::app
