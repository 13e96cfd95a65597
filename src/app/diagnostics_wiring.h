// How the analytics sends and the delivery reports reach the account
// service. Made at start-up; the calls run on the runtime.
#pragma once

#include "diagnostics/analytics.h"
#include "diagnostics/delivery_reports.h"

namespace tulv::app {

class App;

// Batches go out through the typed service call; a dropped batch is a
// warning of the module "app".
diagnostics::analytics::Outbox analytics_outbox(App& app);
// Reports go out through the gateway on the delivery reports' own client;
// the consent check reads the routes and the saved sign-in held in memory.
diagnostics::delivery::Sender delivery_sender(App& app);

}  // namespace tulv::app
