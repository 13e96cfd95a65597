// The development account service as a program: serves on 127.0.0.1 until
// SIGINT or SIGTERM. Flags: --port N (0 or absent: any free port), --data DIR,
// --history N (adds N turns to the ready player's character's conversation,
// so that scrolling up in the chat has something to load), --video-replies
// (the game progress asks for video answers), --film-cards (the conversation
// also holds a moment, a photo and a video that open in the film window).
// Prints "port N" once it listens, then the fixed e-mail sign-in code, then
// "request METHOD PATH" for each request it received (what a developer, or
// the test that drives scripts/run, watches).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dev_service.h"
#include "dev_service_account.h"
#include "dev_service_activity.h"
#include "dev_service_apps.h"
#include "dev_service_characters.h"
#include "dev_service_companion.h"
#include "dev_service_components.h"
#include "dev_service_conversation.h"
#include "dev_service_films.h"
#include "dev_service_computer.h"
#include "dev_service_devices.h"
#include "dev_service_onboarding.h"
#include "dev_service_video.h"
#include "dev_agent_runtime.h"
#include "dev_service_sign_in.h"

int main(int argc, char** argv) {
    tulv::testing::DevService::Options options;
    int history = 0;
    bool video_replies = false;
    bool film_cards = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            const long port = std::strtol(argv[++i], nullptr, 10);
            if (port < 0 || port > 65535) {
                std::fprintf(stderr, "dev_service: bad port\n");
                return 2;
            }
            options.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--data" && i + 1 < argc) {
            options.data_dir = argv[++i];
        } else if (arg == "--history" && i + 1 < argc) {
            history = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        } else if (arg == "--video-replies") {
            video_replies = true;
        } else if (arg == "--film-cards") {
            film_cards = true;
        } else {
            std::fprintf(stderr, "usage: dev_service [--port N] [--data DIR] [--history N] [--video-replies] [--film-cards]\n");
            return 2;
        }
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the server thread starts, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto service = tulv::testing::DevService::start(options);
    if (!service) {
        std::fprintf(stderr, "%s\n", service.error().c_str());
        return 1;
    }
    const auto accounts = tulv::testing::add_account_endpoints(**service);
    tulv::testing::add_sign_in_endpoints(**service);
    auto conversation = tulv::testing::add_conversation_endpoints(**service);
    if (history > 0 || film_cards)
        conversation.seed_empty_history(std::string(tulv::testing::kDevReadyCharacter),
                                        {.turns = history, .film_cards = film_cards});
    tulv::testing::add_character_endpoints(**service);
    tulv::testing::add_onboarding_endpoints(**service);
    tulv::testing::add_video_endpoints(**service);
    // The voice component the program fetches after sign-in: the stand-in
    // signed with the build's development key.
    const auto components = tulv::testing::add_component_endpoints(**service);
    tulv::testing::publish_dev_voice(*components);
    // The built-in agent's runtime, installed when the first "tulv" run
    // comes (POST /dev/computer/run with "agent":"tulv" and a "token").
    const auto agent_work = std::filesystem::temp_directory_path() / ("tulv-dev-agent-" + std::to_string(::getpid()));
    if (auto published = tulv::testing::publish_dev_agent_runtime(*components, agent_work); !published)
        std::fprintf(stderr, "dev_service: no agent runtime: %s\n", published.error().c_str());
    // The archive is served from memory.
    std::error_code ignored;
    std::filesystem::remove_all(agent_work, ignored);
    tulv::testing::add_apps_endpoints(**service);
    tulv::testing::add_activity_endpoints(**service);
    tulv::testing::add_film_endpoints(**service);
    tulv::testing::add_device_endpoints(**service);
    tulv::testing::add_computer_endpoints(**service);
    tulv::testing::DevCompanionOptions companion;
    companion.video_reply = video_replies;
    companion.account_of = [accounts](std::string_view token) { return accounts.account_of_token(token); };
    tulv::testing::add_companion_endpoints(**service, std::move(companion));
    // The program refreshes its route table from here: name this service.
    (*service)->set_route_list(nlohmann::json::array(
        {{{"id", "local"}, {"url", (*service)->url()}, {"locales", nlohmann::json::array()}}}));
    std::printf("port %u\n", static_cast<unsigned>((*service)->port()));
    std::printf("e-mail sign-in code %s\n", std::string(tulv::testing::kDevEmailCode).c_str());
    std::fflush(stdout);
    const timespec tick{0, 200'000'000};
    std::size_t printed = 0;
    while (sigtimedwait(&signals, nullptr, &tick) < 0) {
        const auto seen = (*service)->requests();
        for (; printed < seen.size(); ++printed)
            std::printf("request %s %s\n", seen[printed].method.c_str(), seen[printed].path.c_str());
        std::fflush(stdout);
    }
    return 0;
}
