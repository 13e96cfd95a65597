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

class ServiceIo final : public GameIo {
public:
    ServiceIo(const net::ServiceSlot& service, std::shared_ptr<net::Client> client)
        : m_service(service), m_client(std::move(client)) {}

    net::access::AccessResult access() const override {
        const auto context = m_service();
        if (!context) return fail(net::access::AccessError::no_service, std::string(net::gateway::kNoService));
        return net::access::reach_service(*context);
    }
    std::shared_ptr<net::Client> client() const override {
        if (m_client) return m_client;
        const auto context = m_service();
        return context ? context->service_http : nullptr;
    }
    Task<net::Outcome<net::Response>> send(net::Request request) const override {
        return net::gateway::gateway_send(m_service(), std::move(request));
    }
    Task<std::optional<net::Chunk>> next_chunk(net::Response response, std::chrono::seconds limit) const override {
        return chunk_within(std::move(response), limit);
    }
    Task<void> sleep(std::chrono::seconds duration) const override { return sleep_seconds(duration); }

private:
    const net::ServiceSlot& m_service;
    const std::shared_ptr<net::Client> m_client;
};

}  // namespace

Game::Game(std::filesystem::path data_dir, log::Logger logger, Executor executor, Executor blocking,
           std::unique_ptr<const GameIo> io, std::unique_ptr<GameHooks> hooks)
    : m_data_dir(std::move(data_dir)),
      m_logger(std::move(logger)),
      m_executor(std::move(executor)),
      m_blocking(std::move(blocking)),
      m_io(std::move(io)),
      m_hooks(std::move(hooks)) {}

void Game::emit(std::string_view event, const nlohmann::json& payload) const { m_hooks->emit(event, payload); }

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

std::unique_ptr<const GameIo> service_io(const net::ServiceSlot& service, std::shared_ptr<net::Client> client) {
    return std::make_unique<ServiceIo>(service, std::move(client));
}

}  // namespace tulv::game
