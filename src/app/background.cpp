#include "app/background.h"

#include "account/restore.h"

namespace tulv::app {

void start_background_services(App& app) {
    // Each service adds its single start call here, in the order the header
    // lists; the media-cache key comes before the restore with its owner.
    account::restore::spawn_session_restore(app);
}

}  // namespace tulv::app
