#include "game/game_sync.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>

#include "base/use_nothrow.h"
#include "net/gateway.h"
#include "net/service_context.h"

namespace tulv::game {
namespace {

using namespace asio::experimental::awaitable_operators;

Task<net::Chunk> body_piece(net::Response response) { co_return co_await response.next_chunk(); }

// Races the body against a timer: a silent stream must not hold the task.
Task<std::optional<net::Chunk>> chunk_within(net::Response response, std::chrono::seconds limit) {
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto piece = body_piece(std::move(response));
    auto raced = co_await (std::move(piece) || timer.async_wait(use_nothrow));
    if (raced.index() == 1) co_return std::nullopt;
    co_return std::get<0>(std::move(raced));
}

Task<void> sleep_seconds(std::chrono::seconds duration) { co_await sleep_for(duration); }

}  // namespace

Game::Game(std::filesystem::path data_dir, log::Logger logger, Executor executor, Executor blocking, GameIo io,
           GameHooks hooks, std::function<std::optional<std::string>(std::chrono::seconds)> away)
    : m_data_dir(std::move(data_dir)),
      m_logger(std::move(logger)),
      m_executor(std::move(executor)),
      m_blocking(std::move(blocking)),
      m_io(std::move(io)),
      m_hooks(std::move(hooks)),
      m_away(std::move(away)) {}

void Game::emit(std::string_view event, const nlohmann::json& payload) const {
    if (m_hooks.emit) m_hooks.emit(event, payload);
}

bool wants_video_replies(GameSync& sync, std::string_view character_id) {
    auto inner = sync.inner.lock();
    if (!inner || (*inner)->character_id != character_id || !(*inner)->state) return false;
    const auto& state = *(*inner)->state;
    const auto companion = state.find("companion");
    if (!state.is_object() || companion == state.end() || !companion->is_object()) return false;
    const auto video = companion->find("videoReply");
    return video != companion->end() && *video == true;
}

void keep_history_cursor(GameSync& sync, std::string_view character_id, std::string cursor) {
    auto inner = sync.inner.lock();
    if (inner && (*inner)->character_id == character_id) (*inner)->since = std::move(cursor);
}

GameIo service_io(std::function<net::ServiceHandle()> service, std::shared_ptr<net::Client> client) {
    GameIo io;
    io.access = [service]() -> net::access::AccessResult {
        const auto context = service();
        if (!context) return fail(net::access::AccessError::no_service, std::string(net::gateway::kNoService));
        return net::access::reach_service(*context);
    };
    io.client = [service, client]() -> std::shared_ptr<net::Client> {
        if (client) return client;
        const auto context = service();
        return context ? context->service_http : nullptr;
    };
    io.send = [service](net::Request request) { return net::gateway::gateway_send(service(), std::move(request)); };
    io.next_chunk = [](net::Response response, std::chrono::seconds limit) {
        return chunk_within(std::move(response), limit);
    };
    io.sleep = [](std::chrono::seconds duration) { return sleep_seconds(duration); };
    return io;
}

}  // namespace tulv::game
