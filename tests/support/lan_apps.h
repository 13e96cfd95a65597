// What the LAN drop tests do to an in-process application that sends or
// receives for real: the platform's pinned clients for its sends, its LAN
// server and heartbeat started as the signed-in program starts them, the
// process's Downloads folder, Rain on the desktop reacting to received files,
// and the events its windows heard. Header-only, as signed_in_app.h; main
// thread of the test.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "app/contexts.h"
#include "core/state.h"
#include "drops/context.h"
#include "friends/context.h"
#include "characters/manifest_load.h"
#include "characters/playback_state.h"
#include "components/components.h"
#include "components/runtime_clients.h"
#include "drops/lan_app.h"
#include "friends/friend_app.h"
#include "net/http_client.h"
#include "support/dev_service_characters.h"
#include "support/in_process_app.h"
#include "support/signed_in_app.h"

namespace tulv::testing {

// The listener on 127.0.0.1 and the Downloads folder `downloads` (through
// `config`/user-dirs.dirs), for every application of this process and the
// programs it starts; undone by `leave_lan_environment`.
inline void enter_lan_environment(const std::filesystem::path& config, const std::filesystem::path& downloads) {
    ::setenv("TULV_LAN_BIND", "127.0.0.1", 1);
    std::filesystem::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

inline void leave_lan_environment() {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("TULV_LAN_BIND");
}

// A LAN device's program builds the platform's clients for its sends, as
// the start-up gives them.
inline void give_lan_clients(InProcessApp& program, AppGiven& given) {
    given.parts.components.clients = std::make_shared<components::RuntimeClients>(program.runtime.executor());
}
// The same for the device that also downloads character media.
inline void give_lan_and_media_clients(InProcessApp& program, AppGiven& given) {
    give_lan_clients(program, given);
    give_media_client(program, given);
}

// Signed in (the program given `give_lan_clients`): the server, and the
// heartbeat that lists it at the service, start.
inline void start_lan_device(InProcessApp& program) {
    program.app->core().session.set_signed_in(true);
    drops::spawn_device_beat(*program.app->contexts().drops);
    drops::spawn_lan_drop_server(*program.app->contexts().drops, friends::inbox_sync_on_lan_start(*program.app->contexts().friends));
}

// Rain on the desktop, her reaction to received files an effect without a
// clip (the windows hear of it).
inline void show_rain_reacting_to_files(InProcessApp& program) {
    auto& app = *program.app;
    auto loading = asio::co_spawn(program.runtime.executor(),
                                  characters::load_manifest(*app.contexts().characters, std::string(kDevRain)), asio::use_future);
    ASSERT_EQ(loading.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto loaded = loading.get();
    ASSERT_TRUE(loaded) << loaded.error();
    loaded->manifest.reactions.erase("file_received");
    loaded->reaction_effects["file_received"] = true;
    **app.playback().media.lock() = std::make_shared<const characters::playback::CharacterMedia>(std::move(*loaded));
    ASSERT_TRUE(core::change_state(app.core(), [](core::AppSnapshot& s) {
        s.characterId = std::string(kDevRain);
        s.overlayVisible = true;
    }));
}

// The payloads of `event` the windows heard so far.
inline std::vector<nlohmann::json> emitted(InProcessApp& program, std::string_view event) {
    std::lock_guard lock(program.shell.record_mutex);
    std::vector<nlohmann::json> out;
    for (const auto& e : program.shell.emitted)
        if (e.event == event) out.push_back(nlohmann::json::parse(e.payload));
    return out;
}

}  // namespace tulv::testing
