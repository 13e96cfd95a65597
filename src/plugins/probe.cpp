#include "plugins/probe.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "agent/programs.h"
#include "base/guarded.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "base/wake.h"
#include "os/child_process.h"
#include "plugins/mcp_client.h"

namespace tulv::plugins {
namespace {

using nlohmann::json;
using namespace asio::experimental::awaitable_operators;

// The standard error a probe keeps, shared with its reader.
struct ErrorTail {
    Guarded<std::string> bytes;
    SinglePermit ended;
};

Task<void> drain_plugin_stderr(std::shared_ptr<os::Child> child, std::shared_ptr<ErrorTail> tail) {
    for (;;) {
        auto bytes = co_await child->read_some(os::StdStream::err, kStderrTail);
        if (!bytes || bytes->empty()) break;
        auto kept = tail->bytes.lock_ignoring_poison();
        kept->append(*bytes);
        if (kept->size() > kStderrTail) kept->erase(0, kept->size() - kStderrTail);
    }
    tail->ended.signal();
}

std::vector<std::string> child_environment(const agent::Environment& env, const Plugin& plugin) {
    return agent::shared_env(env.entries, {plugin.env.begin(), plugin.env.end()});
}

// The exchange under the budget, into `server`; none when the budget ran
// out first.
Task<std::optional<Result<>>> talk(ProbeHost& host, os::Child& child, ServerTools& server) {
    auto raced = co_await (list_plugin_tools(child, host.close_wait, server) || host.budget->spent());
    std::optional<Result<>> listed;
    if (raced.index() == 0) listed = std::get<0>(raced);
    co_return listed;
}

Task<PluginStatus> run_probe(ProbeHost& host, const Plugin& plugin) {
    const auto program = agent::resolve_program(host.env, plugin.command);
    PluginStatus early = Failed{plugin.command + " was not found"};
    if (!program) co_return PluginStatus(std::move(early));
    os::ChildOptions options;
    options.program = *program;
    options.args = plugin.args;
    options.environment = child_environment(host.env, plugin);
    auto spawned = host.spawner->spawn(options);
    if (!spawned) {
        early = Failed{plugin.command + " could not start: " + spawned.error()};
        co_return PluginStatus(std::move(early));
    }
    std::shared_ptr<os::Child> child = std::move(*spawned);
    auto tail = std::make_shared<ErrorTail>();
    // On a strand made from the probe's own, so the reader never runs beside
    // the exchange on the same child.
    spawn(co_await asio::this_coro::executor, drain_plugin_stderr(child, tail), "plugin_stderr");

    ServerTools server;
    auto outcome = co_await talk(host, *child, server);
    child->kill();
    (void)co_await child->wait();
    (void)co_await tail->ended.wait(host.stderr_grace);
    std::optional<std::string> line;
    if (auto kept = tail->bytes.lock()) line = last_error_line(**kept);

    PluginStatus status = Failed{line.value_or(std::string(kNoAnswer))};
    if (outcome && !*outcome) status = Failed{line.value_or(outcome->error())};
    if (outcome && *outcome) status = Ready{ready_title(server.title, plugin.name), std::move(server.tools)};
    co_return PluginStatus(std::move(status));
}

}  // namespace

Task<void> TimerBudget::spent() {
    asio::steady_timer timer(co_await asio::this_coro::executor, m_limit);
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

std::optional<std::string> last_error_line(std::string_view tail) {
    const std::string text = utf8::lossy(tail);
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto start = rest.rfind('\n', rest.size() - 1);
        auto line = start == std::string_view::npos ? rest : rest.substr(start + 1);
        rest = start == std::string_view::npos ? std::string_view() : rest.substr(0, start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto trimmed = utf8::trim_white_space(line);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::nullopt;
}

std::string ready_title(const std::optional<std::string>& server_title, std::string_view name) {
    if (!server_title) return std::string(name);
    const auto title = utf8::take_scalars(*server_title, kTitleLength);
    if (utf8::trim_white_space(title).empty()) return std::string(name);
    return std::string(title);
}

Task<void> probe_plugin(std::shared_ptr<ProbeHost> host, std::shared_ptr<Plugins> registry, Plugin plugin,
                        std::uint64_t generation) {
    const auto place = co_await registry->probe_gate().lock();
    auto status = co_await run_probe(*host, plugin);
    json data = {{"ok", std::holds_alternative<Ready>(status)}, {"plugin", plugin.name}};
    if (const auto* ready = std::get_if<Ready>(&status)) data["tools"] = ready->tools.size();
    host->told->probed(data);
    registry->store_probe_result(plugin.name, generation, std::move(status));
    host->told->wake_beat();
}

void start_plugin_probe(const std::shared_ptr<ProbeHost>& host, const std::shared_ptr<Plugins>& registry,
                        Plugin plugin, const std::function<void(Task<void>)>& spawn) {
    const auto generation = registry->begin_probe(plugin.name);
    spawn(probe_plugin(host, registry, std::move(plugin), generation));
}

}  // namespace tulv::plugins
