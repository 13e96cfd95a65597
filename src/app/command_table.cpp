#include "app/command_table.h"

#include <vector>

#include "account/commands.h"
#include "agent/commands.h"
#include "app/commands.h"
#include "capture/commands.h"
#include "characters/commands.h"
#include "components/commands.h"
#include "conversation/commands.h"
#include "desktop/commands.h"
#include "diagnostics/commands.h"
#include "drops/commands.h"
#include "film/commands.h"
#include "friends/commands.h"
#include "game/commands.h"
#include "game/creation_frame.h"
#include "game/creation_media.h"
#include "game/creation_stream.h"
#include "game/creation_upload.h"
#include "onboarding/commands.h"
#include "pet/commands.h"
#include "plugins/commands.h"
#include "settings/commands.h"
#include "voice/commands.h"
#include "app/app.h"
#include "app/contexts.h"
#include "commands/router.h"
#include "commands/spec.h"
#include "commands/table.h"
#include "shell/bridge.h"

namespace tulv::app {
namespace {

using commands::CommandOwner;

// Every subsystem that owns commands, in the table's order.
constexpr CommandOwner kOwners[] = {
    {"src/account", &account::command_rows},
    {"src/settings", &settings::command_rows},
    {"src/app", &command_rows},
    {"src/conversation", &conversation::command_rows},
    {"src/diagnostics", &diagnostics::command_rows},
    {"src/characters", &characters::command_rows},
    {"src/pet", &pet::command_rows},
    {"src/game", &game::command_rows},
    {"src/game", &game::creation::frame_rows},
    {"src/game", &game::creation::media_rows},
    {"src/game", &game::creation::stream_rows},
    {"src/game", &game::creation::upload_rows},
    {"src/onboarding", &onboarding::command_rows},
    {"src/components", &components::command_rows},
    {"src/desktop", &desktop::command_rows},
    {"src/voice", &voice::command_rows},
    {"src/film", &film::command_rows},
    {"src/capture", &capture::command_rows},
    {"src/drops", &drops::command_rows},
    {"src/agent", &agent::command_rows},
    {"src/plugins", &plugins::command_rows},
    {"src/friends", &friends::command_rows},
};

Spawn spawner(App& app) {
    return [&app](Task<void> task, std::string name) { return app.spawn(std::move(task), std::move(name)); };
}

}  // namespace

std::span<const commands::CommandSpec> command_table() {
    // A task keeps a pointer to its row for as long as it runs, so the table
    // is built once and never moves.
    static const std::vector<commands::CommandSpec> table = commands::join_command_rows(kOwners);
    return table;
}

commands::CommandServices with_contexts(App& app, commands::CommandServices services) {
    app.contexts().register_all(services.contexts);
    // The application's own commands (the snapshot, the website, the pages'
    // log) use the application itself.
    services.contexts.add(app);
    return services;
}

shell::InvokeHandler command_invoke_handler(App& app, commands::CommandServices services) {
    return commands::command_invoke_handler(command_table(), with_contexts(app, std::move(services)),
                                            spawner(app));
}

Result<> install_command_router(App& app, shell::Bridge& bridge, commands::CommandServices services) {
    TRY(commands::check_unique_names(command_table()));
    bridge.set_command_handler(command_invoke_handler(app, std::move(services)));
    return {};
}

}  // namespace tulv::app
