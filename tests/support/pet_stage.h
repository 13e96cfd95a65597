// The private desktop and the real program on it, shared by the cases of
// one test program: made at the first case, ended at the process's exit
// (the program, then the display). Header-only, like the desktop it holds.
// Main thread of the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/config.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"

namespace tulv::testing {

struct PetStage {
    pet_desktop::Desktop desktop;
    std::unique_ptr<PetProgram> program;
    std::string failure;

    // Starts the program on the desktop; `prepare` runs first (it sets the
    // program's environment, its service's endpoints or files of its home)
    // and answers an error text, empty when ready.
    // False, with `failure` said, when anything is missing.
    bool start(const std::function<std::string()>& prepare = {}) {
        if (!desktop.ready()) {
            failure = "no private display or compositor (Xvfb, xcompmgr)";
            return false;
        }
        auto made = PetProgram::create();
        if (!made) {
            failure = made.error();
            return false;
        }
        // `prepare` may add to the service and the program's home before it starts.
        program = std::move(*made);
        if (prepare) failure = prepare();
        if (!failure.empty()) return false;
        if (auto done = program->start(); !done) failure = done.error();
        return failure.empty();
    }

    std::optional<pet_desktop::Box> window_box(std::string_view title) const {
        const auto window = desktop.window(title);
        if (!window) return std::nullopt;
        return window->second;
    }

    // Waits until her first frame is drawn and the pet window is on screen.
    pet_desktop::Box shown_pet() const {
        using namespace std::chrono_literals;
        EXPECT_TRUE(program->wait_logged("player", "first_frame_drawn", 90s)) << program->events();
        std::optional<pet_desktop::Box> box;
        EXPECT_TRUE(wait_until([&] { return (box = window_box(app::config::kPetWindowTitle)).has_value(); }, 30s))
            << "no pet window on screen";
        return box.value_or(pet_desktop::Box{});
    }
};

// Keeps a picture for a person to look at, when TULV_SHOTS_DIR names a folder.
inline void keep_shot(const pet_desktop::Picture& picture, const std::string& name) {
    if (const char* dir = std::getenv("TULV_SHOTS_DIR")) picture.save(std::filesystem::path(dir) / (name + ".ppm"));
}

}  // namespace tulv::testing
