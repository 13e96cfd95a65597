// The private desktop and the real program on it, shared by the cases of
// one test program: made at the first case; the program ends when the cases
// are over, the display at the process's exit. Header-only, like the desktop
// it holds.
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
#include <system_error>

#include "shell/config.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"

namespace tulv::testing {

// For a stage's `prepare`: the program finds no sound server, so nothing it
// plays waits on sound. Empty: nothing can fail.
inline std::string without_sound() {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
    return {};
}

// For a stage's `prepare`: the program's pages become scriptable through
// WebKit's inspector (page_inspector.h) on a free port. Empty when done,
// else why not.
inline std::string inspect_pages(std::optional<PageInspector>& inspector) {
    auto made = PageInspector::on_free_port();
    if (!made) return made.error();
    inspector = *made;
    ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", inspector->address().c_str(), 1);
    return {};
}

// For a stage's `prepare`: `inspect_pages`, and as `without_sound`.
inline std::string inspect_without_sound(std::optional<PageInspector>& inspector) {
    auto failure = inspect_pages(inspector);
    return failure.empty() ? without_sound() : failure;
}

// The chat window carries the product's name, as the login window does,
// which is gone once she is shown; it opens at 360 × 560.
inline constexpr std::string_view kChatTitle = "Tulv";
inline constexpr int kChatWidth = 360, kChatHeight = 560;

struct PetStage {
    pet_desktop::Desktop desktop;
    std::unique_ptr<PetProgram> program;
    std::string failure;

    PetStage() = default;
    PetStage(const PetStage&) = delete;
    PetStage& operator=(const PetStage&) = delete;
    ~PetStage() {
        if (m_ending) m_ending->stage = nullptr;
    }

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
        end_with_the_cases();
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

    // The chat window's place, once it is shown at its size.
    std::optional<pet_desktop::Box> chat_on_screen() const {
        const auto box = window_box(kChatTitle);
        if (!box || box->width != kChatWidth || box->height != kChatHeight) return std::nullopt;
        return box;
    }

    // Waits until her first frame is drawn and the pet window is on screen.
    pet_desktop::Box shown_pet() const {
        using namespace std::chrono_literals;
        EXPECT_TRUE(program->wait_logged("player", "first_frame_drawn", 90s)) << program->events();
        std::optional<pet_desktop::Box> box;
        EXPECT_TRUE(wait_until([&] { return (box = window_box(shell::config::kPetWindowTitle)).has_value(); }, 30s))
            << "no pet window on screen";
        return box.value_or(pet_desktop::Box{});
    }

private:
    // The program and its service stop once the last case is over, before
    // the process's own exit: a service thread still answering the program
    // then would sign its answers with a crypto library already torn down.
    // A stage that a case ended itself is forgotten.
    struct Ending final : ::testing::Environment {
        void TearDown() override {
            if (stage) stage->program.reset();
        }
        PetStage* stage = nullptr;
    };
    void end_with_the_cases() {
        if (m_ending) return;
        m_ending = new Ending;  // gtest owns it
        m_ending->stage = this;
        ::testing::AddGlobalTestEnvironment(m_ending);
    }
    Ending* m_ending = nullptr;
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

// Her idle clips run from blue (0x3a7bd5, 0x5b6ee1) to pink (0xf7c6d9) or
// pale blue (0xc6e2f7): a colour of hers lies within those channels' span.
inline bool idle_colour(pet_desktop::Rgb p) {
    constexpr int slack = 24;
    auto within = [](int v, int low, int high) { return v >= low - slack && v <= high + slack; };
    return within(p.r, 0x3a, 0xf7) && within(p.g, 0x6e, 0xe2) && within(p.b, 0xc6, 0xf7);
}

// Where any of her clips can draw: her 300 × 450 stage at the window's
// bottom-right scales the 160 × 240 frames by 1.875, and her mattes span x
// 30–130 of the frame at most and reach 180 px above her feet's row (220,
// moved to the bottom edge): stage x 56–244, y 112–450. Only an effect (or a
// speech bubble) draws outside this box (a few pixels' slack for the blend).
inline pet_desktop::Box clip_zone(const pet_desktop::Box& window) {
    const int stage_x = window.x + window.width - 300, stage_y = window.y + window.height - 450;
    return {stage_x + 50, stage_y + 105, 200, 345};
}

// How many of the pixels inside her outline (less its blended edge of 3
// pixels) are in her colours, of how many.
struct ColourShare {
    long hers = 0;
    long inner = 0;
};
inline ColourShare her_colours_inside(const pet_desktop::Picture& picture, const pet_desktop::Box& outline) {
    ColourShare share;
    for (int y = outline.y + 3; y < outline.y + outline.height - 3; ++y)
        for (int x = outline.x + 3; x < outline.x + outline.width - 3; ++x, ++share.inner)
            if (idle_colour(picture.at(x, y))) ++share.hers;
    return share;
}

// Keeps a picture for a person to look at, when TULV_SHOTS_DIR names a folder.
inline void keep_shot(const pet_desktop::Picture& picture, const std::string& name) {
    if (const char* dir = std::getenv("TULV_SHOTS_DIR")) picture.save(std::filesystem::path(dir) / (name + ".ppm"));
}

// Keeps the picture of what a failing case saw, also when no TULV_SHOTS_DIR
// is set: under the build folder's Testing/shots (CTest's own folder, left
// when a run fails). Says where, for the failure's message.
inline std::string keep_failure_shot(const pet_desktop::Picture& picture, const std::string& name) {
    std::filesystem::path dir;
    if (const char* shots = std::getenv("TULV_SHOTS_DIR")) dir = shots;
    else if (const char* build = std::getenv("TULV_BINARY_DIR")) dir = std::filesystem::path(build) / "Testing" / "shots";
    else return "no picture kept";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto file = dir / (name + ".ppm");
    if (!picture.save(file)) return "its picture could not be kept in " + dir.string();
    return "its picture: " + file.string();
}

}  // namespace tulv::testing
