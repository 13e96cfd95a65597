#include "app/game_wiring.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/app.h"
#include "agent/computer.h"
#include "app/contexts.h"
#include "characters/ambient.h"
#include "characters/context.h"
#include "characters/show.h"
#include "friends/context.h"
#include "friends/friend_app.h"
#include "os/away.h"
#include "game/context.h"
#include "game/game_sync.h"
#include "game/outreach_gate.h"
#include "game/subscription.h"
#include "game/wiring.h"
#include "shell/shell.h"

namespace tulv::app {
namespace {

// Each call reaches its owner's record at the call: the game is made
// before the contexts and the friend files it calls into.
class GameCalls final : public game::GameHooks {
public:
    explicit GameCalls(App& app) : m_app(app) {}

    void emit(std::string_view event, const nlohmann::json& payload) override {
        m_app.shell().emit(std::string(event), payload.dump());
    }
    void reload(std::uint64_t revision, bool intimacy_changed) override {
        m_app.spawn(characters::ambient::manifest_reload_task(*m_app.contexts().characters, revision, intimacy_changed),
                    "manifest-reload");
    }
    void wake_beat() override { m_app.computer().wake_beat(); }
    void outreach(const std::string& id) override {
        game::outreach_gate(game::CompanionOutreachFacts(*m_app.contexts().game), m_app.core().logger, id);
    }
    Result<> mark_unavailable(const std::string& character_id) override {
        return mark_character_unavailable(m_app, character_id);
    }
    void friend_file(const game::FriendFileChange& change) override {
        friends::spawn_friend_file_landing(*m_app.contexts().friends, change.id, change.status, change.from,
                                           change.held_device);
    }
    std::optional<std::string> away_reason(std::chrono::seconds idle_limit) override {
        // No away test on this platform: she always counts as present.
        auto* away = m_app.platform().away;
        return away ? away->away_reason(idle_limit) : std::nullopt;
    }

private:
    App& m_app;
};

}  // namespace

Result<> mark_character_unavailable(App& app, std::string_view character_id) {
    auto held = app.core().action.lock();
    const auto replies = app.companion_calls().hold_replies(true);
    return characters::show::mark_character_unavailable(*app.contexts().characters, *replies, character_id);
}

std::unique_ptr<game::Game> make_app_game(App& app, std::shared_ptr<net::Client> stream_client) {
    return std::make_unique<game::Game>(app.core().data_dir, app.core().logger, app.runtime().executor(),
                                        app.runtime().blocking_executor(),
                                        game::service_io(app.core().service, std::move(stream_client)),
                                        std::make_unique<GameCalls>(app));
}

}  // namespace tulv::app
