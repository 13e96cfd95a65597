// A desktop of the test's own (pet_desktop.h: one colour, a 40 px panel,
// `xcompmgr -n`) with the view host's shell on it, for the view tests that
// read what reaches the screen. The desktop starts first: the shell opens the
// display it started. One per process (the shell starts once); main thread.
#pragma once

#include <memory>
#include <string>

#include "support/pet_desktop.h"
#include "support/view_host.h"

namespace tulv::testing {

struct ViewDesktop {
    explicit ViewDesktop(const std::string& name) {
        if (!desktop.ready()) {
            failure = "no private display or compositor (Xvfb, xcompmgr)";
            return;
        }
        auto started = ViewHost::start(name);
        if (started) host = std::move(*started);
        else failure = started.error();
    }
    pet_desktop::Desktop desktop;
    std::unique_ptr<ViewHost> host;
    std::string failure;
};

}  // namespace tulv::testing
