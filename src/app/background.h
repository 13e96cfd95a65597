// The launcher of the work that runs for the rest of the process: one task
// per background service and the named threads, started in a fixed order by
// the setup step and never waited for. Services join here, in their place in
// that order, as they come into being: the media-cache key, the session
// restore, the plug-in probes, the computer beat and call stream, component
// prefetch, the device beat and LAN server, the software scan, the quiet and
// permission watchers, the threads `pet-hit`, `perf-sampler` and
// `pet-dock-follow`, and the start-up update check.
#pragma once

#include "app/app.h"

namespace tulv::app {

void start_background_services(App& app);

}  // namespace tulv::app
