#include "commands/router.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/gate.h"

namespace tulv::commands {

std::string unknown_command_text(std::string_view command) { return fmt::format("Command {} not found", command); }

CommandRouter::CommandRouter(std::span<const CommandSpec> table, CommandServices services, Spawn spawn)
    : m_table(table),
      m_services(std::make_shared<const CommandServices>(std::move(services))),
      m_spawn(std::move(spawn)) {}

void CommandRouter::invoke(shell::InvokeRequest request, shell::InvokeReply reply) {
    if (auto refusal = gate_refusal(m_table, request.command, m_services->gate.get()))
        return reply(std::unexpected(std::string(*refusal)));
    // The shell's part of an unknown name: the router leaves it unanswered.
    if (!route(request, reply)) reply(std::unexpected(unknown_command_text(request.command)));
}

bool CommandRouter::route(shell::InvokeRequest& request, shell::InvokeReply& reply) {
    const CommandSpec* spec = find_command(m_table, request.command);
    if (!spec) return false;
    Call call{std::move(request.label), std::move(request.command), m_services};
    Payload payload(request.kind, std::move(request.body));
    if (spec->runs == Runs::in_place) {
        reply(spec->run_in_place(*spec, call, payload));
        return true;
    }
    // The router keeps no handle: the task answers the invocation itself.
    // While the program stops no task starts, and the dropped answer tells
    // the page so.
    std::string name = "command " + call.command;
    auto task = spec->start_task(spec, std::move(call), std::move(payload), std::move(reply));
    m_spawn(std::move(task), std::move(name));
    return true;
}

shell::InvokeHandler command_invoke_handler(std::span<const CommandSpec> table,
                                            CommandServices services, Spawn spawn) {
    auto router = std::make_shared<CommandRouter>(table, std::move(services), std::move(spawn));
    return [router](shell::InvokeRequest request, shell::InvokeReply reply) {
        router->invoke(std::move(request), std::move(reply));
    };
}

}  // namespace tulv::commands
