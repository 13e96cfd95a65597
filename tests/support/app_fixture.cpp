#include "support/app_fixture.h"
#include "net/routes.h"
#include "log/logger.h"

#include <nlohmann/json.hpp>

#include "base/threads.h"

namespace tulv::testing {

Result<> CountedUrlScheme::register_url_scheme() {
    threads::assert_may_block("registering the URL scheme");
    ++m_count;
    return {};
}

AppFixture::AppFixture(settings::player_settings::PlayerSettings settings,
                       const std::function<void(app::Platform&)>& wire, RealParts real,
                       const std::function<app::Parts(Runtime&)>& parts,
                       const std::function<void(const std::filesystem::path&)>& seed) {
    if (seed) seed(root.path());
    auto core = std::make_unique<core::AppCore>(root.path(), std::make_shared<net::routes::RouteTable>(root.path()),
                                               log::Logger(root / "work/logs", "session"), settings,
                                               app::initial_state(settings, 0));
    shell::Tray& used_tray = real.tray ? *real.tray : static_cast<shell::Tray&>(tray);
    shell::GlobalShortcuts& used_shortcuts =
        real.shortcuts ? *real.shortcuts : static_cast<shell::GlobalShortcuts&>(shortcuts);
    app::Platform platform{shell, used_tray, used_shortcuts, launch_at_login, &url_scheme, &credentials, nullptr};
    if (wire) wire(platform);
    app = std::make_unique<app::App>(std::move(platform), runtime, std::move(core),
                                     without_entrance_or_game(parts ? parts(runtime) : app::Parts{}));
}

AppFixture::~AppFixture() { runtime.stop(); }

std::vector<std::string> AppFixture::log_events(std::string_view module) const {
    std::vector<std::string> events;
    log::flush_log();
    for (const auto& line : read_lines(root / "work/logs" / (std::string(module) + ".jsonl")))
        events.push_back(nlohmann::json::parse(line)["event"]);
    return events;
}

std::vector<nlohmann::json> AppFixture::logged(std::string_view event, std::string_view module) const {
    std::vector<nlohmann::json> out;
    log::flush_log();
    for (const auto& line : read_lines(root / "work/logs" / (std::string(module) + ".jsonl")))
        if (auto parsed = nlohmann::json::parse(line); parsed["event"] == event) out.push_back(parsed["data"]);
    return out;
}

}  // namespace tulv::testing
