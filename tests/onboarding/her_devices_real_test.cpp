// The devices block of the profile page in the real program: two `tulv`
// programs on one private desktop (pet_desktop.h), each on a home of its
// own and both signed in by keyboard as the same player, as two computers
// of hers. The first one's page lists the second beside itself; its "send a
// file" opens GTK's own dialog, where the file is picked as a player would,
// and the file lands in the second one's Downloads over the LAN. A removal
// asks first and takes the second press.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "support/chooser_keys.h"
#include "support/dev_service.h"
#include "support/dev_service_run.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_stage.h"
#include "support/player_computer.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// `body` run in the `her` page of `computer`'s game window until it answers
// other than null.
json in_her(const Computer& computer, const std::string& body, std::chrono::milliseconds limit = 60s) {
    return wait_in_page(*computer.inspector, "game",
                        "const page = document.querySelector('[data-key=\"block-devices\"]');"
                        "if (!page) return null;" + body,
                        limit);
}

std::string device_row(const std::string& id) { return "page.querySelector('[data-device=\"" + id + "\"]')"; }

TEST(HerDevicesReal, TheOtherComputerIsListedTakesAFileAndIsRemovedOnTheSecondPress) {
    pet_desktop::Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << "no private display or compositor (Xvfb, xcompmgr)";
    TempDir service_data;
    auto service = DevService::start({.data_dir = service_data.path()});
    ASSERT_TRUE(service) << service.error();
    const auto run = add_dev_run_endpoints(**service);

    // The second computer first: its heartbeat is in the service's list by
    // the time the first one's page asks for it.
    Computer home, office;
    ASSERT_EQ(office.start(**service, kDevReadyPlayer), "");
    ASSERT_TRUE(office.pet(desktop)) << "no pet window on the second computer";
    ASSERT_TRUE(wait_until([&] { return run->devices.beats().size() == 1; }, 60s)) << "the second computer never beat";
    const std::string office_id = run->devices.beats().begin()->first;
    ASSERT_EQ(home.start(**service, kDevReadyPlayer), "");
    ASSERT_TRUE(home.pet(desktop)) << "no pet window on the first computer";
    ASSERT_TRUE(wait_until([&] { return run->devices.beats().size() == 2; }, 60s)) << "the first computer never beat";

    const auto opened = home.inspector->evaluate("pet", invoke_script("open_game", {{"page", "her"}}));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(wait_until([&] { return home.inspector->evaluate("game", "true").has_value(); }, 60s))
        << "no game window's page";
    std::string home_id;
    for (const auto& [id, beat] : run->devices.beats())
        if (id != office_id) home_id = id;
    // Both listed beside the service's own second desk, this computer first
    // and without a send button of its own.
    const json listed = in_her(home,
                               "const rows = [...page.querySelectorAll('[data-device]')].map((r) => r.dataset.device);"
                               "return rows.includes(" + json(office_id).dump() + ") ? rows : null;",
                               90s);
    ASSERT_TRUE(listed.is_array()) << listed.dump() << "; the block says "
                                   << home.inspector->evaluate("game", "document.querySelector("
                                                                       "'[data-key=\"block-devices\"]')?.innerText")
                                          .value_or("no block");
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0], home_id);
    EXPECT_EQ(in_her(home, "return " + device_row(home_id) + ".querySelector('[data-her=\"send-file\"]') === null;"),
              true);
    if (const auto window = desktop.window(kChatTitle, home.program->pid())) {
        const auto drawn = home.inspector->evaluate(
            "game", "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
        EXPECT_TRUE(drawn) << drawn.error();
        keep_shot(desktop.grab(window->second), "her_page_devices");
    }

    // A file sent to the other computer through the dialog.
    TempDir files;
    const auto sent = files.path() / "notes-for-the-office.txt";
    write_file(sent, "picked at home");
    ASSERT_EQ(in_her(home, "const b = " + device_row(office_id) +
                               "?.querySelector('[data-her=\"send-file\"]');"
                               "if (!b || b.disabled) return null; b.click(); return true;"),
              true);
    ASSERT_EQ(pick_in_chooser(desktop, home.program->pid(), sent.string(), "her_page_devices_dialog"), "");
    const auto landed = office.downloads() / sent.filename();
    ASSERT_TRUE(wait_until([&] { return read_text(landed) == "picked at home"; }, 60s))
        << "nothing arrived; the row says "
        << in_her(home, "return " + device_row(office_id) + "?.innerText ?? '';").dump();

    // Removal: the first press only asks, the second removes.
    const std::string remove = device_row(office_id) + "?.querySelector('[data-her=\"remove-device\"]')";
    ASSERT_EQ(in_her(home, "const b = " + remove + "; if (!b) return null; b.click(); return true;"), true);
    EXPECT_EQ(in_her(home, "const b = " + remove + "; return b && b.classList.contains('is-danger') ? true : null;"),
              true);
    EXPECT_TRUE(run->devices.removals().empty());
    ASSERT_EQ(in_her(home, "const b = " + remove + "; b.click(); return true;"), true);
    EXPECT_EQ(in_her(home, "return " + device_row(office_id) + " === null ? true : null;"), true);
    ASSERT_TRUE(wait_until([&] { return !run->devices.removals().empty(); }, 30s)) << "the service heard no removal";
    EXPECT_EQ(run->devices.removals().front(), office_id);
}

}  // namespace
}  // namespace tulv::testing
