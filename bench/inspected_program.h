// The real program made for a benchmark whose pages it drives through
// WebKit's inspector: an inspector on a free port, no sound server (nothing
// the program plays waits on one), and the program with its development
// service, not yet started. Prints why and answers null when it cannot.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "support/page_inspector.h"
#include "support/pet_program.h"

namespace tulv::bench {

struct InspectedProgram {
    testing::PageInspector inspector;
    std::unique_ptr<testing::PetProgram> program;
};

inline std::optional<InspectedProgram> make_inspected_program() {
    auto inspector = testing::PageInspector::on_free_port();
    if (!inspector) {
        std::fprintf(stderr, "%s\n", inspector.error().c_str());
        return std::nullopt;
    }
    ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", inspector->address().c_str(), 1);
    ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
    auto made = testing::PetProgram::create();
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return std::nullopt;
    }
    return InspectedProgram{std::move(*inspector), std::move(*made)};
}

}  // namespace tulv::bench
