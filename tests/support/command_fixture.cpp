#include "support/command_fixture.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "app/command_table.h"
#include "commands/router.h"
#include "support/fake_command_calls.h"

namespace tulv::testing {

std::string show(const std::optional<commands::InvokeResult>& r) {
    if (!r) return "no answer";
    return *r ? "ok: " + commands::answer_text(**r) : "error: " + r->error();
}

Commands::Commands(commands::CommandServices services) {
    if (!services.gate) services.gate = std::make_shared<FakeGate>();
    f.shell.set_invoke_handler(app::command_invoke_handler(*f.app, std::move(services)));
}

std::string Commands::invoke(std::string label, std::string command, std::string body) {
    return show(f.shell.invoke(std::move(label), std::move(command), std::move(body)));
}

std::string Commands::answer(std::string label, std::string command, std::string body) {
    auto promise = std::make_shared<std::promise<commands::InvokeResult>>();
    auto future = promise->get_future();
    f.shell.invoke_then(std::move(label), std::move(command), std::move(body),
                        [promise](commands::InvokeResult r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "no answer";
    return show(std::optional<commands::InvokeResult>(future.get()));
}

std::string Commands::answer_with_loop(std::string label, std::string command, std::string body) {
    auto promise = std::make_shared<std::promise<commands::InvokeResult>>();
    auto future = promise->get_future();
    f.shell.invoke_then(std::move(label), std::move(command), std::move(body),
                        [promise](commands::InvokeResult r) { promise->set_value(std::move(r)); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > until) return "no answer";
        f.shell.drain_main();
    }
    return show(std::optional<commands::InvokeResult>(future.get()));
}

}  // namespace tulv::testing
