// The time from a turn's reply event going onto the socket to its
// "reply-line" event, over many turns of a running conversation: the
// development service answers each turn with the reply and "done" in one
// chunk the moment its handler runs (the start of the clock); the program
// reads the stream with the real HTTP client, folds it, routes the line and
// emits "reply-line" (the end of the clock). Each iteration is one whole turn
// started with a chat message; the message's merge wait is set to zero and
// the request's way to the service is outside the clock.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "conversation/chat_message.h"
#include "conversation/conversation.h"
#include "net/gateway.h"
#include "net/service_context.h"
#include "net/routes.h"
#include "net/http_client.h"
#include "app/app.h"
#include "app/contexts.h"
#include "core/state.h"
#include "settings/locale_store.h"
#include "support/dev_service.h"
#include "support/dev_service_conversation.h"
#include "support/fake_autostart.h"
#include "support/fake_shell.h"
#include "support/fake_shortcuts.h"
#include "support/fake_tray.h"
#include "support/left_out_seams.h"
#include "support/test_helpers.h"

namespace {

using namespace tulv;
using namespace tulv::testing;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kCharacter = "0190a5b2c3d47abca123456789abcdef";

// Keeps nothing but the time of the last "reply-line".
class TimingShell : public FakeShell {
public:
    void emit(std::string event, std::string) override { note(event); }
    void emit_to(std::string, std::string event, std::string) override { note(event); }

    void note(const std::string& event) {
        if (event != "reply-line") return;
        std::lock_guard lock(mutex);
        ++lines;
        last_line = Clock::now();
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t lines = 0;
    Clock::time_point last_line;
};

void BM_ReplyOnSocketToReplyLine(benchmark::State& state) {
    TempDir root;
    auto service = DevService::start({}).value();
    auto dev = add_conversation_endpoints(*service);
    write_file(root / "config/service.json",
               nlohmann::json{{"routes", {{{"id", "local"}, {"url", service->url()}}}}}.dump());

    // Every turn is answered by this handler; its call starts the clock.
    std::mutex sent_mutex;
    Clock::time_point sent;
    std::string line;
    for (int i = 0; i < 30; ++i) line += "今天的风很舒服，";
    service->route("POST", "/api/characters/*", [&](const DevRequest&) {
        std::lock_guard lock(sent_mutex);
        sent = Clock::now();
        DevReply reply = DevTurnStream().reply(line, {{"replies", {"好", "再说说"}}}).done().answer();
        // One piece: the reply and "done" arrive together.
        std::string all;
        for (const auto& [wait, piece] : reply.chunks) all += piece;
        reply.chunks = {{std::chrono::milliseconds(0), all}};
        return reply;
    });

    TimingShell shell;
    FakeTray tray;
    FakeShortcuts shortcuts;
    FakeLaunchAtLogin launch_at_login;
    Runtime runtime{2, 2};
    settings::player_settings::PlayerSettings settings;
    settings.voice_replies = false;
    auto core = std::make_unique<core::AppCore>(root.path(), std::make_shared<net::routes::RouteTable>(root.path()),
                                                log::Logger(root / "work/logs", "bench"), settings,
                                                app::initial_state(settings, 0));
    // Each message is a turn of its own at once.
    auto parts = without_entrance_or_game();
    parts.conversation.merge_delay = std::chrono::milliseconds(0);
    app::App app(app::Platform{shell, tray, shortcuts, launch_at_login}, runtime, std::move(core), std::move(parts));
    app.core().service.set(dev_session_service(root.path(), app.core().routes, app.core().logger, runtime.executor(),
                                        net::make_client(runtime.executor(), net::service_client_config()).value(),
                                        service->url()));
    (void)settings::locale_store::store_locale(app.core().catalogue.state, "zh");
    (void)core::change_state(app.core(), [](core::AppSnapshot& s) { s.characterId = std::string(kCharacter); });

    std::uint64_t turns = 0;
    for (auto _ : state) {
        if (auto accepted = conversation::chat_message::accept_chat_message(*app.contexts().conversation, "你好", std::nullopt); !accepted) {
            state.SkipWithError(accepted.error().c_str());
            break;
        }
        ++turns;
        std::unique_lock lock(shell.mutex);
        if (!shell.changed.wait_for(lock, std::chrono::seconds(10), [&] { return shell.lines == turns; })) {
            state.SkipWithError("no reply-line within 10 s");
            break;
        }
        Clock::time_point started;
        {
            std::lock_guard sent_lock(sent_mutex);
            started = sent;
        }
        state.SetIterationTime(std::chrono::duration<double>(shell.last_line - started).count());
        lock.unlock();
        // The next message waits until this turn has left the slot, so it
        // starts a turn of its own instead of queueing behind this one.
        for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
            auto slot = app.conversation().turn_slot().lock();
            if (slot && !(*slot)->running.trigger) break;
        }
    }
    runtime.stop();
}
BENCHMARK(BM_ReplyOnSocketToReplyLine)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
