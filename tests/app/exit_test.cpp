// The program's exit while work is under way: a conversation turn whose
// answer is still streaming from the development service, and media answers
// of the loopback media server, one still being made by its task and one
// being written. The exit event ends every task within the runtime's stop,
// the media server's stop then ends every connection, and what is on disk
// afterwards is whole.
#include "app/exit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "core/state.h"
#include "net/service_context.h"
#include "net/http_client.h"
#include "shell/media_file.h"
#include "shell/media_server.h"
#include "settings/locale_store.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_conversation.h"
#include "support/in_process_app.h"
#include "support/loopback_browser.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;


// Every JSON file under `root` parses, and so does every line of every JSON
// lines file; the names of those that do not.
std::vector<std::string> broken_files(const std::filesystem::path& root) {
    std::vector<std::string> broken;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const auto& path = entry.path();
        std::vector<std::string> documents;
        if (path.extension() == ".json") documents.push_back(read_text(path));
        if (path.extension() == ".jsonl") documents = read_lines(path);
        for (const auto& text : documents)
            if (!json::accept(text)) broken.push_back(path.lexically_relative(root).string());
    }
    return broken;
}

std::vector<std::string> events_named(const std::vector<std::string>& lines, std::string_view event) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (json::parse(line)["event"] == event) out.push_back(line);
    return out;
}

// A media route's answer made by a task of the application, as the character
// media are: `hold` first (a download under way), then the file read on the
// blocking pool.
Task<void> answer_media(Runtime& runtime, std::filesystem::path file, shell::StreamRequest request,
                        shell::StreamResponder done, std::chrono::seconds hold, std::atomic<int>& answered) {
    if (hold.count() > 0) co_await sleep_for(hold);
    shell::FileAnswerRequest read;
    read.path = std::move(file);
    read.range = std::move(request.range);
    read.caps = shell::kCachedVideoCaps;
    read.content_type = "video/mp4";
    auto answer = co_await blocking(runtime.blocking_executor(), [&] { return shell::serve_file_range(read); });
    done(std::move(answer));
    ++answered;
}

TEST(ExitEvent, DuringAStreamingTurnEndsEveryTaskAndLeavesWholeFiles) {
    TempDir root;
    ProcessLogTail process_log;
    auto service = DevService::start({}).value();
    auto dev = add_conversation_endpoints(*service);
    route_to_dev_service(root.path(), *service);
    InProcessApp program(root.path(), std::make_unique<LoopShell>());
    auto& app = *program.app;
    auto client = net::make_client(program.runtime.executor(), net::service_client_config()).value();
    const auto signed_in = sign_in_to_dev_service(program, root.path(), *service, std::move(client));
    ASSERT_TRUE(signed_in) << signed_in.error();
    ASSERT_TRUE(core::change_state(app.core(),
                                   [](core::AppSnapshot& s) { s.characterId = std::string(kSignedInCharacter); }));

    // The turn's answer starts and then holds: its end would come a minute
    // later.
    DevReply held = DevTurnStream().task("0190a5b2c3d47abc8123456789abcdef").reply("从前有座山").answer();
    held.chunks.emplace_back(60s, DevTurnStream().done().bytes());
    dev.queue_turn(held);
    EXPECT_EQ(program.invoke("chat", "send_message", {{"text", "讲个长故事"}}), "ok null");
    const auto streaming = [&] {
        const bool opened = std::ranges::any_of(program.shell.emitted, [](const auto& e) { return e.event == "turn-opened"; });
        return opened && dev.turns().size() == 1;
    };
    ASSERT_TRUE(program.pump(streaming));

    app::exit_event(app);
    EXPECT_TRUE(app.stopping()());

    const auto process_lines = process_log.lines();
    EXPECT_TRUE(events_named(process_lines, "tasks_left_running").empty());
    EXPECT_TRUE(events_named(process_lines, "task_failed").empty());
    const auto app_lines = read_lines(root / "work/logs/app.jsonl");
    EXPECT_EQ(events_named(app_lines, "shutdown").size(), 1u);
    EXPECT_EQ(broken_files(root.path()), std::vector<std::string>{});
    // Once stopped, the runtime takes no more work.
    auto nothing = []() -> Task<void> { co_return; };
    EXPECT_FALSE(app.spawn(nothing(), "late"));
}

TEST(ExitEvent, DuringMediaAnswersEndsTheirTasksAndConnections) {
    TempDir root;
    ProcessLogTail process_log;
    InProcessApp program(root.path(), std::make_unique<LoopShell>());
    auto& app = *program.app;
    auto server = shell::MediaServer::start().value();
    const auto clip = root / "clip.mp4";
    write_file(clip, std::string(32 << 20, 'v'));
    std::atomic<int> answered{0};
    for (const auto& route : {std::pair{"/held/", 60s}, std::pair{"/now/", 0s}}) {
        const std::chrono::seconds hold = route.second;
        server->register_stream_route(
            route.first,
            [&, hold](shell::StreamRequest request, shell::StreamResponder done) {
                app.spawn(answer_media(program.runtime, clip, std::move(request), std::move(done), hold, answered),
                          "media_answer");
            },
            shell::kCachedVideoCaps);
    }
    const std::string host = server->origin().substr(std::string("http://").size());
    const auto port = static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
    const auto request = [&](std::string_view route) {
        return "GET /" + server->token() + "/stream" + std::string(route) + " HTTP/1.1\r\nHost: " + host +
               "\r\nConnection: close\r\n\r\n";
    };
    // Neither client reads: the whole clip cannot be written before the exit.
    BrowserSocket waiting(port), reading(port);
    ASSERT_TRUE(waiting.send(request("/held/clip")));
    ASSERT_TRUE(reading.send(request("/now/clip")));
    ASSERT_TRUE(program.pump([&] { return answered == 1 && server->open_connections() == 2; }));

    app::exit_event(app);
    // The aborted task dropped its responder: the server says so rather
    // than leave the page waiting. (Read before the server stops: a stop
    // closes every connection, answered or not.)
    EXPECT_TRUE(waiting.read_to_end(5s).value_or("").starts_with("HTTP/1.1 500 "));
    server->stop();  // what the shell does once the exit handler has returned

    const auto partial = reading.read_to_end(5s);
    ASSERT_TRUE(partial.has_value()) << "the connection was left open";
    EXPECT_LT(partial->size(), std::size_t{32} << 20);
    EXPECT_EQ(server->open_connections(), 0u);
    EXPECT_EQ(answered, 1);
    const auto process_lines = process_log.lines();
    EXPECT_TRUE(events_named(process_lines, "tasks_left_running").empty());
    EXPECT_TRUE(events_named(process_lines, "task_failed").empty());
}

}  // namespace
}  // namespace tulv::testing
