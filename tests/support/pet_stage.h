// The private desktop and the real program on it, shared by the cases of
// one test program: made at the first case, ended at the process's exit
// (the program, then the display). Header-only, like the desktop it holds.
// Main thread of the test.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/config.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"

namespace tulv::testing {

// For a stage's `prepare`: the program's pages become scriptable through
// WebKit's inspector (page_inspector.h) on a free port, and the program finds
// no sound server, so nothing it plays waits on sound. Empty when done, else
// why not.
inline std::string inspect_without_sound(std::optional<PageInspector>& inspector) {
    auto made = PageInspector::on_free_port();
    if (!made) return made.error();
    inspector = *made;
    ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", inspector->address().c_str(), 1);
    ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
    return {};
}

struct PetStage {
    pet_desktop::Desktop desktop;
    std::unique_ptr<PetProgram> program;
    std::string failure;

    // Starts the program on the desktop; `prepare` runs first (it sets the
    // program's environment, its service's endpoints or files of its home)
    // and answers an error text, empty when ready.
    // False, with `failure` said, when anything is missing.
    // `email` signs in: the ready player by default, another address a new one.
    bool start(const std::function<std::string()>& prepare = {}, std::string email = std::string(kDevReadyPlayer)) {
        if (!desktop.ready()) {
            failure = "no private display or compositor (Xvfb, xcompmgr)";
            return false;
        }
        auto made = PetProgram::create(std::move(email));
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

// The data of the entrance's log lines with this event.
inline std::vector<nlohmann::json> entrance_lines(const PetProgram& program, std::string_view event) {
    std::vector<nlohmann::json> out;
    for (const auto& line : program.logged("entrance", event))
        out.push_back(line.value("data", nlohmann::json::object()));
    return out;
}

inline bool is_arrival(const nlohmann::json& turn) {
    return turn.value("input", nlohmann::json::object()).value("kind", "") == "arrival";
}

// Whether the service was asked for an arrival of `character` and was told
// that its line was said.
inline bool arrival_said(const DevConversation& service, std::string_view character) {
    const auto turns = service.turns();
    const auto keys = service.turn_keys();
    if (keys.size() != turns.size()) return false;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        if (!is_arrival(turns[i])) continue;
        for (const auto& [who, turn] : service.receipts())
            if (who == character && turn == keys[i]) return true;
    }
    return false;
}

inline int arrivals_asked(const DevConversation& service) {
    int count = 0;
    for (const auto& turn : service.turns()) count += is_arrival(turn);
    return count;
}

// Whether anything but the bare desktop is drawn in the box (her, in the pet window).
inline bool drawn_in(const pet_desktop::Desktop& desktop, const pet_desktop::Box& box) {
    return desktop.grab(box).drawn_bounds().has_value();
}

// Keeps a picture for a person to look at, when TULV_SHOTS_DIR names a folder.
inline void keep_shot(const pet_desktop::Picture& picture, const std::string& name) {
    if (const char* dir = std::getenv("TULV_SHOTS_DIR")) picture.save(std::filesystem::path(dir) / (name + ".ppm"));
}

}  // namespace tulv::testing
