// A reply's stream through the program against the same files fetched from
// the service directly, in the same run: the playlist, the initialisation
// segment and ten 2 MiB segments, each file one GET, over the real HTTP
// client. "Proxied" goes media server -> reply stream -> development
// service; "Direct" asks the development service itself. The ratio of the
// two byte rates is what the proxy costs; `firstByteMs` is the time to the
// playlist's answer. "MediaLeg" fetches the same files from the media server
// answering them from memory: the leg a proxy adds, alone.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "core/snapshot.h"
#include "base/runtime.h"
#include "capture/reply_stream.h"
#include "net/gateway.h"
#include "net/service_context.h"
#include "net/routes.h"
#include "shell/media_server.h"
#include "support/dev_service.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_video.h"
#include "support/test_helpers.h"

namespace {

using namespace tulv;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSegmentBytes = 2 * 1024 * 1024;
constexpr int kSegments = 10;

struct Stage {
    Stage() {
        service = tulv::testing::DevService::start({0, {}, false}).value();
        video = std::make_unique<tulv::testing::DevVideo>(tulv::testing::add_video_endpoints(*service));
        tulv::testing::DevVideoScript script;
        for (int i = 0; i < 3; ++i) script.files["part-0000" + std::to_string(i) + ".m4s"] = {200, kSegmentBytes, {}};
        video->set_script(script);
        tulv::testing::write_file(root.path() / "config/service.json",
                            nlohmann::json{{"routes", {{{"id", "local"}, {"url", service->url()}}}}}.dump());
        client = net::make_client(runtime.executor(), net::service_client_config()).value();
        hooks = tulv::testing::dev_session_service(root.path(), std::make_shared<net::routes::RouteTable>(root.path()),
                                             log::init_logger(root.path()), runtime.executor(), client,
                                             service->url());

        // One job, made as the program would, whose stream is then shown.
        auto made = fetch(net::Method::post, service->url() + "/api/video/jobs",
                          R"({"requestId":"bench","characterId":"c","exchangeId":null})");
        job = nlohmann::json::parse(made)["id"].get<std::string>();
        key = job + "/1";
        {
            auto lock = state.lock();
            (*lock)->clip.requestId = "bench";
            (*lock)->playback = core::Playback{};
            (*lock)->playback->reply = core::PlaybackReply{"bench", key};
        }
        media = shell::MediaServer::start().value();
        auto route = [this](shell::StreamRequest request, shell::StreamResponder done) {
            auto serve = [](capture::ReplyStreamContext context, shell::StreamRequest r,
                            shell::StreamResponder answer) -> Task<void> {
                answer(co_await capture::serve_reply_stream(std::move(context), std::move(r)));
            };
            (void)spawn(runtime.executor(), serve({state, *hooks->logger, hooks}, std::move(request), std::move(done)),
                        "bench");
        };
        media->register_stream_route("/", route, {capture::kSegmentLimit, capture::kSegmentLimit});
        // The media server's leg alone: the same files answered from memory.
        for (const auto& file : files()) held[file] = fetch(net::Method::get, direct(file));
        auto from_memory = [this](shell::StreamRequest request, shell::StreamResponder done) {
            const auto it = held.find(request.path.substr(std::string_view("/held/").size()));
            if (it == held.end()) return done(shell::protocol_text_error(404, "no such file"));
            done(shell::protocol_response(200, {{"Content-Type", "video/mp4"}}, it->second));
        };
        media->register_stream_route("/held/", from_memory, {capture::kSegmentLimit, capture::kSegmentLimit});
    }
    ~Stage() {
        media->stop();
        runtime.stop();
    }

    std::string fetch(net::Method method, std::string url, std::string body = "") {
        auto task = [](std::shared_ptr<net::Client> c, net::Method m, std::string u, std::string b) -> Task<std::string> {
            auto request = net::build_request(c, m, std::move(u));
            net::set_header(request.headers, "Authorization", "Bearer dev-session-token");
            if (!b.empty()) {
                net::set_header(request.headers, "Idempotency-Key", "bench-key");
                request.body = std::move(b);
            }
            auto answer = co_await c->execute(std::move(request));
            if (!answer) co_return std::string();
            auto bytes = co_await net::read_body(*answer, 64 * 1024 * 1024, net::Overflow::fail);
            co_return bytes && *bytes ? std::move(**bytes) : std::string();
        };
        return asio::co_spawn(runtime.executor(), task(client, method, std::move(url), std::move(body)),
                              asio::use_future)
            .get();
    }

    // The files of one fetch of the stream, in order.
    static std::vector<std::string> files() {
        std::vector<std::string> out = {"index.m3u8", "init.mp4"};
        for (int i = 0; i < kSegments; ++i) out.push_back("part-0000" + std::to_string(i % 3) + ".m4s");
        return out;
    }

    std::string proxied(const std::string& file) { return media->origin() + "/" + media->token() + "/stream/" + key + "/" + file; }
    std::string from_memory(const std::string& file) { return media->origin() + "/" + media->token() + "/stream/held/" + file; }
    std::string direct(const std::string& file) { return service->url() + "/api/video/jobs/" + job + "/stream/1/" + file; }

    tulv::testing::TempDir root;
    Runtime runtime;
    std::unique_ptr<tulv::testing::DevService> service;
    std::unique_ptr<tulv::testing::DevVideo> video;
    std::shared_ptr<net::Client> client;
    net::ServiceHandle hooks;
    Guarded<core::AppSnapshot> state;
    std::unique_ptr<shell::MediaServer> media;
    std::string job;
    std::string key;
    std::map<std::string, std::string, std::less<>> held;
};

Stage& stage() {
    static Stage s;
    return s;
}

enum class Path { direct, proxied, media_leg };

// Pages the whole process touched for the first time. The development
// service pads every file anew, and on a virtual machine each new page costs
// more than copying it: this count says how much of a run was that.
long page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void fetch_stream(benchmark::State& state, Path path) {
    auto& s = stage();
    const auto url = [&](const std::string& file) {
        switch (path) {
            case Path::direct: return s.direct(file);
            case Path::proxied: return s.proxied(file);
            case Path::media_leg: return s.from_memory(file);
        }
        return std::string();
    };
    const auto files = Stage::files();
    std::size_t bytes = 0;
    double first_byte_ms = 0;
    const auto faults_before = page_faults();
    for (auto _ : state) {
        const auto started = Clock::now();
        for (const auto& file : files) {
            const auto got = s.fetch(net::Method::get, url(file));
            if (file == "index.m3u8") first_byte_ms += std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            if (file.ends_with(".m4s") && got.size() != kSegmentBytes) state.SkipWithError("a segment did not arrive whole");
            bytes += got.size();
        }
    }
    const auto runs = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["firstByteMs"] = benchmark::Counter(first_byte_ms / runs);
    state.counters["faults"] = benchmark::Counter(static_cast<double>(page_faults() - faults_before) / runs);
}

void Direct(benchmark::State& state) { fetch_stream(state, Path::direct); }
void Proxied(benchmark::State& state) { fetch_stream(state, Path::proxied); }
// The second leg alone: what any proxy that answers a file once it holds it
// adds to Direct at the least.
void MediaLeg(benchmark::State& state) { fetch_stream(state, Path::media_leg); }

BENCHMARK(Direct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Proxied)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MediaLeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
