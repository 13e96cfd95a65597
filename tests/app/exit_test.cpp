// The program's exit while work is under way: a conversation turn whose
// answer is still streaming from the development service. The exit event
// ends every task within the runtime's stop, and what is on disk afterwards
// is whole.
#include "app/exit.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/state.h"
#include "net/hooks.h"
#include "net/http_client.h"
#include "settings/locale_store.h"
#include "support/dev_service.h"
#include "support/dev_service_conversation.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view kCharacter = "0190a5b2c3d47abca123456789abcdef";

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

TEST(ExitEvent, DuringAStreamingTurnEndsEveryTaskAndLeavesWholeFiles) {
    GatewayReset reset;
    TempDir root;
    ProcessLogTail process_log;
    auto service = DevService::start({}).value();
    auto dev = add_conversation_endpoints(*service);
    write_file(root / "config/service.json", json{{"routes", {{{"id", "local"}, {"url", service->url()}}}}}.dump());
    InProcessApp program(root.path(), std::make_unique<LoopShell>());
    auto& app = *program.app;
    program.install_router([] { return true; });
    auto hooks = dev_session_hooks(root.path(), app.core().logger, program.runtime.executor(),
                                   net::make_client(program.runtime.executor(), net::service_client_config()).value(),
                                   service->url());
    ASSERT_TRUE(net::hooks::register_app(hooks));
    ASSERT_TRUE(settings::locale_store::store_locale(app.core().catalogue.state, "zh"));
    ASSERT_TRUE(app::change_state(app, [](app::AppSnapshot& s) { s.characterId = std::string(kCharacter); }));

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
    EXPECT_TRUE(app::app_stopping);
    app::app_stopping = false;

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

}  // namespace
}  // namespace tulv::testing
