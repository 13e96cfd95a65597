// The front end's views in the real desktop shell, for the smoke test of
// every view and for the view benchmark: one shell per process (GTK allows
// no second), the embedded front end, and a core that answers what the
// views ask at start (the catalogue from the development service, the
// locale, the login window's state, empty lists) and records every command
// and every client log record per window. Main thread only; needs a display.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "settings/locale_store.h"
#include "shell/shell.h"

namespace tulv::testing {

class DevService;

struct ViewCommand {
    std::string label;
    std::string command;
    nlohmann::json args;
    std::chrono::steady_clock::time_point at;
};

// A view as its window shows it: the label the core gives that window (its
// permissions follow the label) and the window's own options.
struct ViewWindow {
    std::string view;
    shell::WindowOptions options;
};

// An entrance's `Stage` for a window of this size, her box at the right.
nlohmann::json entrance_stage(double width, double height);

// Every view of the page shell, with the label and size of its window.
std::vector<ViewWindow> all_views();

class ViewHost {
public:
    static Result<std::unique_ptr<ViewHost>> start(const std::string& name);
    ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    shell::Shell& shell();
    // The development service the catalogue comes from, the core's catalogue
    // state, and the data folder it caches the catalogue in.
    DevService& service();
    settings::locale_store::LocaleState& locale_state();
    const std::filesystem::path& data_dir() const;
    // The core's text of the catalogue the pages received.
    std::string player_text(const std::string& key);

    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));
    void pump_for(std::chrono::milliseconds span);
    // Runs `body` as an async function in the page; its JSON value.
    Result<nlohmann::json> eval(const std::string& label, const std::string& body);
    // Waits until `body` gives a value that is not null (null on time-out).
    nlohmann::json wait_for(const std::string& label, const std::string& body,
                            std::chrono::milliseconds limit = std::chrono::seconds(30));

    const std::vector<ViewCommand>& commands() const;
    // Answers `command` with `value` from now on (commands the host answers
    // itself at start excepted).
    void answer_with(std::string command, nlohmann::json value);
    // The client log records of a window at level "error" (scripts that
    // failed, console errors, refused resources, failed mounts), from the
    // command at `from` on (an earlier window of the same label is not this
    // one).
    std::vector<nlohmann::json> error_logs(const std::string& label, std::size_t from = 0) const;

    // Saves a picture of the window's area of the screen as PNG; false when
    // the screen could not be read.
    bool screenshot(const std::string& label, const std::filesystem::path& file);
    // The colour (0xRRGGBB) on the screen at a point of the window, in device
    // pixels from its top left corner; none when the screen could not be read.
    std::optional<std::uint32_t> pixel(const std::string& label, int x, int y);

private:
    ViewHost();
    struct State;
    std::unique_ptr<State> m;
};

}  // namespace tulv::testing
