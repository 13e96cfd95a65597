// Files dragged from another program onto the character of the real program
// reach the account's other computer: the program (A) on a desktop of the
// test's own (pet_stage.h), signed in to the development service, and a
// second device (B) in this process with its real LAN server on 127.0.0.1,
// listed by the same service. A GTK drag source (support/drag_source_main.cpp)
// and xdotool make a real XDND drop on her; her page sends the files through
// A's core over the pinned client, its card follows the send to its end, and
// B's Downloads receives them with its incoming and received cards and her
// reaction. The pages are read through WebKit's inspector.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "shell/config.h"
#include "characters/actions.h"
#include "support/dev_service_devices.h"
#include "support/lan_apps.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_file_drag.h"
#include "support/pet_stage.h"
#include "support/signed_in_app.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

struct DropStage : PetStage {
    std::optional<PageInspector> inspector;
    std::optional<DevDevices> devices;
};

// Made at the first case, ended at the process's exit.
DropStage& drop_stage() {
    static DropStage s;
    static const bool started = s.start([] {
        ::setenv("TULV_LAN_BIND", "127.0.0.1", 1);
        s.devices = add_device_endpoints(s.program->service());
        // The account's other computer, listed without a server: the device
        // her page shows away beside B.
        s.devices->list_device([] { return s.program->player(); }, std::string(kDevSecondDevice), "Second desk", 3600);
        return inspect_without_sound(s.inspector);
    });
    (void)started;
    return s;
}

// Waits in A's pet page until the body of a function gives a value other
// than null, and gives it.
json wait_in_drop_pet(const std::string& body) { return wait_in_page(*drop_stage().inspector, "pet", body); }

TEST(XdndSendReal, FilesDroppedOnHerReachTheOtherComputersDownloads) {
    auto& s = drop_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    const Box window = s.shown_pet();
    ASSERT_TRUE(s.program->wait_logged("player", "playback_advancing", 60s)) << s.program->events();
    std::optional<std::pair<int, int>> her;
    ASSERT_TRUE(wait_until([&] { return (her = her_middle(s.desktop, window)).has_value(); }, 30s));

    // B: a device of the account with its own server, Downloads and character.
    TempDir root, config, downloads;
    enter_lan_environment(config.path(), downloads.path());
    route_to_dev_service(root.path(), s.program->service());
    InProcessApp b(root.path(), std::make_unique<LoopShell>(), give_lan_and_media_clients);
    const auto signed_in = sign_in_with_real_clients(b, root.path(), s.program->service());
    ASSERT_TRUE(signed_in) << signed_in.error();
    ASSERT_NO_FATAL_FAILURE(show_rain_reacting_to_files(b));
    start_lan_device(b);
    // Both beats at the service: A and B are up and listed to each other.
    ASSERT_TRUE(b.pump([&] { return s.devices->beats().size() == 2; }, 90s)) << s.program->events();

    // Her page's send cards as they change, kept in the page.
    ASSERT_EQ(wait_in_drop_pet("return document.querySelector('.drop-dock') ? true : null;"), true);
    const auto watching = s.inspector->evaluate("pet", R"((() => {
        window.__sendStates = [];
        new MutationObserver(() => {
          for (const card of document.querySelectorAll('.drop-send:not(.drop-incoming)')) {
            const state = card.dataset.state;
            if (window.__sendStates.at(-1) !== state) window.__sendStates.push(state);
          }
        }).observe(document.body, {subtree: true, childList: true, attributes: true});
        return true;
      })())");
    ASSERT_TRUE(watching && *watching == true) << (watching ? watching->dump() : watching.error());

    TempDir files;
    const auto note = (files.path() / "笔记 1.txt").string();
    const auto big = (files.path() / "big.bin").string();
    write_file(note, "hello from A");
    write_file(big, std::string(3 << 20, 'x'));
    PetFileDrag drag({note, big});
    ASSERT_TRUE(drag.begin());
    // Over her: her page shows the targets and probes them; B answers, the
    // device the service lists without a server does not.
    const auto pet = s.desktop.window(shell::config::kPetWindowTitle);
    ASSERT_TRUE(pet);
    ASSERT_TRUE(drag.come_over(s.desktop, pet->first, window, her->first, her->second));
    EXPECT_EQ(wait_in_drop_pet("return !document.querySelector('.drop-layer').hidden"
                          " && document.querySelectorAll('.drop-device[data-state=\"near\"]').length === 1"
                          " && document.querySelectorAll('.drop-device[data-state=\"away\"]').length === 1 ? true : null;"),
              true);
    // Dropped on her with one device in reach: the files go there at once.
    EXPECT_TRUE(drag.drop());

    // B: both files in its Downloads, its incoming card to the end, a
    // received card for each and one reaction.
    ASSERT_TRUE(b.pump([&] { return emitted(b, "drop-received").size() == 2; }, 90s)) << s.program->events();
    EXPECT_EQ(read_text(downloads.path() / "笔记 1.txt"), "hello from A");
    EXPECT_EQ(std::filesystem::file_size(downloads.path() / "big.bin"), std::uintmax_t{3 << 20});
    // The uploads run side by side: either file may land first.
    std::set<std::string> received;
    for (const auto& file : emitted(b, "drop-received")) received.insert(file.value("name", ""));
    EXPECT_EQ(received, (std::set<std::string>{"笔记 1.txt", "big.bin"}));
    ASSERT_TRUE(b.pump([&] { return !emitted(b, characters::actions::kReactionPlayedEvent).empty(); }));
    EXPECT_EQ(emitted(b, characters::actions::kReactionPlayedEvent)[0]["trigger"], "file_received");
    // Its incoming card followed the transfer before it ended.
    const auto incoming = emitted(b, "drop-incoming");
    ASSERT_GE(incoming.size(), 2u);
    EXPECT_NE(incoming.front()["state"], "done");
    EXPECT_EQ(incoming.back()["state"], "done");

    // A: her card went through the send to its end.
    const json states = wait_in_drop_pet("return window.__sendStates.includes('done') ? window.__sendStates : null;");
    ASSERT_TRUE(states.is_array()) << states.dump();
    EXPECT_GE(states.size(), 2u) << states.dump();
    EXPECT_EQ(states.back(), "done") << states.dump();
    if (const char* shots = std::getenv("TULV_SHOTS_DIR")) {
        std::error_code ignored;
        std::filesystem::create_directories(shots, ignored);
        s.desktop.grab(window).save(std::filesystem::path(shots) / "pet-drop-sent.ppm");
    }
    for (const auto& line : s.program->logged("player"))
        EXPECT_NE(line.value("level", ""), "error") << line.dump();
    leave_lan_environment();
}

}  // namespace
}  // namespace tulv::testing
