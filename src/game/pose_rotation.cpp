#include "game/pose_rotation.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "game/snapshot_checks.h"

namespace tulv::game {

std::optional<std::uint64_t> pose_seconds(const nlohmann::json& snapshot) {
    const auto companion = snapshot.find("companion");
    if (!snapshot.is_object() || companion == snapshot.end() || !companion->is_object()) return std::nullopt;
    const auto rules = companion->find("rules");
    if (rules == companion->end() || !rules->is_object()) return std::nullopt;
    const auto seconds = rules->find("poseSeconds");
    if (seconds == rules->end()) return std::nullopt;
    return non_negative_integer(*seconds);
}

Task<void> pose_rotation_loop(Game* game, std::function<bool()> idle, std::function<void()> rotate) {
    for (;;) {
        // Registered before the read: a snapshot stored in between still wakes us.
        auto ticket = game->sync().changed.listen(co_await asio::this_coro::executor);
        std::optional<std::uint64_t> seconds;
        {
            auto inner = game->sync().inner.lock();
            if (!inner) co_return;
            if ((*inner)->state) seconds = pose_seconds(*(*inner)->state);
        }
        if (seconds && *seconds > 0) {
            ticket.reset();
            co_await game->io().sleep(std::chrono::seconds(*seconds));
            if (idle()) rotate();
            continue;
        }
        co_await ticket->wait(std::nullopt);
    }
}

}  // namespace tulv::game
