// One player's computer for the tests that run two real programs side by
// side against the development service: the program on a home of its own,
// its pages open to an inspector of its own, its Downloads a folder of that
// home, signed in by keyboard as `scripts/run` starts it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/config.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/login_keys.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_file_drag.h"
#include "support/program.h"
#include "support/test_helpers.h"

namespace tulv::testing {

// How often the service answered `request` ("METHOD /path").
inline std::size_t count_of(const DevService& service, std::string_view request) {
    const auto space = request.find(' ');
    return service.count(request.substr(0, space), request.substr(space + 1));
}

struct Computer {
    TempDir home;
    std::optional<PageInspector> inspector;
    std::unique_ptr<Program> program;

    std::filesystem::path downloads() const { return home.path() / "Downloads"; }

    // Whether the app log (or the player log) holds `event`.
    bool logged(std::string_view event) const {
        for (const auto& line : read_lines(home.path() / ".local/share/app.tulv.companion/work/logs/app.jsonl"))
            if (line.find(event) != std::string::npos &&
                nlohmann::json::parse(line, nullptr, false).value("event", "") == event)
                return true;
        return false;
    }
    bool player_logged(std::string_view event) const {
        for (const auto& line : read_lines(home.path() / ".local/share/app.tulv.companion/work/logs/player.jsonl"))
            if (line.find(event) != std::string::npos) return true;
        return false;
    }

    // Starts the program and signs `email` in through its login window.
    // Empty when signed in, else what went wrong.
    std::string start(DevService& service, std::string_view email) {
        using namespace std::chrono_literals;
        auto made = PageInspector::on_free_port();
        if (!made) return made.error();
        inspector = *made;
        // The environment the program is started with: its inspector, no
        // sound server, its LAN server on loopback.
        ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", inspector->address().c_str(), 1);
        ::setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
        ::setenv("TULV_LAN_BIND", "127.0.0.1", 1);
        std::filesystem::create_directories(downloads());
        std::filesystem::create_directories(home.path() / ".config");
        std::ofstream(home.path() / ".config/user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
        program = std::make_unique<Program>(home.path(), make_program_folder(home.path() / "program", service.url()));
        if (!wait_until([&] { return program->pid() > 0; }, kProgramStartLimit)) return "the program did not start";
        // The service counts the other player's sign-in too: only requests
        // after the ones already seen are this program's.
        std::map<std::string, std::size_t, std::less<>> before;
        for (const std::string_view request : {"POST /api/session/email-code", "POST /api/session/email-code/verify"})
            before[std::string(request)] = count_of(service, request);
        auto saw = [&](std::string_view request) {
            const auto seen = before.find(request);
            return count_of(service, request) > (seen == before.end() ? 0 : seen->second);
        };
        auto signed_in = sign_in_with_keys(program->pid(), email, kDevEmailCode, saw,
                                           [&](std::string_view event) { return logged(event); });
        if (!signed_in) return signed_in.error();
        if (!wait_until([&] { return logged("tulv_session_persisted"); }, 30s)) return "the sign-in was not saved";
        return {};
    }

    // Its pet window on the desktop, once her first frame is drawn.
    std::optional<std::pair<unsigned long, pet_desktop::Box>> pet(const pet_desktop::Desktop& desktop) const {
        using namespace std::chrono_literals;
        if (!wait_until([&] { return player_logged("first_frame_drawn"); }, 90s)) return std::nullopt;
        std::optional<std::pair<unsigned long, pet_desktop::Box>> shown;
        wait_until([&] { return (shown = desktop.window(shell::config::kPetWindowTitle, program->pid())).has_value(); },
                   30s);
        return shown;
    }

    nlohmann::json wait_in_pet(const std::string& body) const { return wait_in_page(*inspector, "pet", body); }

    ~Computer() {
        using namespace std::chrono_literals;
        if (program) program->stop(SIGTERM, 30s);
    }
};

}  // namespace tulv::testing
