// From the companion start to a pet that can play: `start_companion` for a
// player whose character is chosen, until the published snapshot's
// `playback.ambient.url` answers 200 from the loopback media server. Cold:
// a fresh data folder (manifest, configuration and idle clip come from the
// development service). Warm: a second program on the same data folder and
// cache key (shown file and sealed clip on disk). The pet window's frame
// time is measured with the view costs (view_cost). Prints milliseconds.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/config.h"
#include "core/state.h"
#include "capture/media_protocol.h"
#include "characters/asset_download.h"
#include "net/http_client.h"
#include "os/credential_store.h"
#include "shell/media_server.h"
#include "support/dev_companion.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_characters.h"
#include "support/in_process_app.h"
#include "support/loopback_browser.h"
#include "support/test_helpers.h"

namespace {

using namespace tulv;
using namespace tulv::testing;
using Clock = std::chrono::steady_clock;

struct Run {
    double ms = 0;
    std::string failure;
};

// One program start on `root`, with the cache key `key` (empty: a new one).
Run start_once(DevService& service, const std::filesystem::path& root, std::string& key) {
    InProcessApp program(root, nullptr, [](InProcessApp& p, AppGiven& given) {
        given.parts.media_http = net::make_client(p.runtime.executor(), characters::asset_client_config()).value();
    });
    if (!key.empty()) program.credentials.put(std::string(os::kCacheKeyEntry), key);
    auto client = net::make_client(program.runtime.executor(), net::service_client_config()).value();
    if (auto signed_in = sign_in_to_dev_service(program, root, service, std::move(client)); !signed_in)
        return {0, signed_in.error()};
    auto& app = *program.app;
    auto pet = shell::config::pet_window();
    pet.visible = false;
    (void)program.shell.create_window(pet);
    auto server = shell::MediaServer::start().value();
    capture::register_media_routes(
        [&](std::string prefix, shell::StreamRoute route, shell::StreamCaps caps) {
            server->register_stream_route(std::move(prefix), std::move(route), caps);
        },
        {app.sealed_cache(), root, program.runtime.executor(), program.runtime.blocking_executor()});
    const std::string host = server->origin().substr(std::string("http://").size());
    const auto port = static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
    const std::string fake_base = app.shell().media_stream_base();

    std::string last_answer = "no playback";
    const auto started = Clock::now();
    Run run;
    if (auto done = start_dev_companion(program, service, kDevReadyPlayer); !done) run.failure = done.error();
    const auto playable = [&] {
        const auto state = core::read_state(app.core());
        if (!state || !state->playback) return false;
        std::string path = state->playback->ambient.url;
        if (!path.starts_with(fake_base)) return false;
        path = "/" + server->token() + "/stream" + path.substr(fake_base.size());
        const std::string answer = browser_exchange(
            port, "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
        last_answer = answer.substr(0, answer.find("\r\n"));
        return answer.starts_with("HTTP/1.1 200 ") || answer.starts_with("HTTP/1.1 206 ");
    };
    if (run.failure.empty() && !program.pump(playable, std::chrono::seconds(30))) run.failure = "never playable: " + last_answer;
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    key = program.credentials.entry(std::string(os::kCacheKeyEntry)).value_or("");
    server->stop();
    program.stop();
    return run;
}

}  // namespace

int main() {
    auto service = DevService::start({}).value();
    add_account_endpoints(*service);
    add_character_endpoints(*service);
    std::vector<double> cold, warm;
    for (int round = 0; round < 5; ++round) {
        TempDir root;
        route_to_dev_service(root.path(), *service);
        std::string key;
        const Run first = start_once(*service, root.path(), key);
        const Run second = start_once(*service, root.path(), key);
        if (!first.failure.empty() || !second.failure.empty()) {
            std::fprintf(stderr, "failed: %s %s\n", first.failure.c_str(), second.failure.c_str());
            return 1;
        }
        cold.push_back(first.ms);
        warm.push_back(second.ms);
    }
    std::sort(cold.begin(), cold.end());
    std::sort(warm.begin(), warm.end());
    std::printf("start_companion to a playable ambient clip, 5 rounds (ms)\n");
    std::printf("cold: median %.1f (min %.1f, max %.1f)\n", cold[2], cold.front(), cold.back());
    std::printf("warm: median %.1f (min %.1f, max %.1f)\n", warm[2], warm.front(), warm.back());
    return 0;
}
