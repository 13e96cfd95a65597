// The development account service as a program: serves on 127.0.0.1 until
// SIGINT or SIGTERM. Flags: --port N (0 or absent: any free port), --data DIR,
// --history N (adds N turns to the ready player's own conversation with its
// character, so that scrolling up in the chat has something to load),
// --video-replies (the game progress asks for video answers), --film-cards
// (the ready player's conversation also holds a moment, a photo and a video
// that open in the film window; a new account's chat starts empty).
// Two scripted players are friends from the start, so that two programs side
// by side (`scripts/run --peer`) can hand each other files by the friend road
// (dev_service_friend_road.h names them).
// Prints "port N" once it listens, then the fixed e-mail sign-in code and
// the chat phrase that makes it send the device a computer call, then
// "request METHOD PATH" for each request it received (what a developer, or
// the test that drives scripts/run, watches).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "dev_service.h"
#include "dev_service_account.h"
#include "dev_service_run.h"

int main(int argc, char** argv) {
    tulv::testing::DevService::Options options;
    int history = 0;
    bool video_replies = false;
    bool film_cards = false;
    std::string release_version;
    std::string release_program;
    bool release_urgent = false;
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
        } else if (arg == "--release" && i + 2 < argc) {
            release_version = argv[++i];
            release_program = argv[++i];
        } else if (arg == "--urgent") {
            release_urgent = true;
        } else {
            std::fprintf(stderr, "usage: dev_service [--port N] [--data DIR] [--history N] [--video-replies] [--film-cards] [--release VERSION PROGRAM [--urgent]]\n");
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
    // Stopped (below) before what its handlers reach goes.
    const auto run = tulv::testing::add_dev_run_endpoints(
        **service, {.history = history,
                     .video_replies = video_replies,
                     .film_cards = film_cards,
                     .release_version = release_version,
                     .release_program = release_program,
                     .release_urgent = release_urgent});
    for (const auto& warning : run->warnings) std::fprintf(stderr, "dev_service: %s\n", warning.c_str());
    std::printf("port %u\n", static_cast<unsigned>((*service)->port()));
    std::printf("e-mail sign-in code %s\n", std::string(tulv::testing::kDevEmailCode).c_str());
    std::printf("say \"%s\" in the chat for a computer call\n", std::string(tulv::testing::kDevComputerPhrase).c_str());
    std::fflush(stdout);
    const timespec tick{0, 200'000'000};
    std::size_t printed = 0;
    while (sigtimedwait(&signals, nullptr, &tick) < 0) {
        const auto seen = (*service)->requests();
        for (; printed < seen.size(); ++printed)
            std::printf("request %s %s\n", seen[printed].method.c_str(), seen[printed].path.c_str());
        std::fflush(stdout);
    }
    service->reset();
    return 0;
}
