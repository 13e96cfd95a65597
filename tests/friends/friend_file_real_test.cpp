// A file goes from one real program to another over the friend road: two
// `tulv` programs on one private desktop (pet_desktop.h), each with a home,
// a Downloads folder and a page inspector of its own, signed in by keyboard
// to the development service as `scripts/run` starts it, as two addresses
// new to the service, past their first run, who became friends by their
// handles: 阿墨 sends, 阿凯 receives. A GTK drag source and xdotool drop the
// file on 阿凯's friend target on 阿墨's pet (pet_file_drag.h); her card
// follows the delivery to its end; 阿凯's program holds the file, lists it
// as offered by her, the service's offer naming her handle and her
// character, and his accept through his pet page lands it in his
// Downloads. Both pet windows carry one title: each is found by its
// program's process id.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/config.h"
#include "support/dev_service.h"
#include "support/dev_service_caller.h"
#include "support/dev_service_run.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_file_drag.h"
#include "support/pet_stage.h"
#include "support/player_computer.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

TEST(FriendFileReal, AFileDroppedOnTheFriendGoesToHisProgramAndHisAcceptLandsIt) {
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << "no private display or compositor (Xvfb, xcompmgr)";
    TempDir service_data;
    auto service = DevService::start({.data_dir = service_data.path()});
    ASSERT_TRUE(service) << service.error();
    const auto run = add_dev_run_endpoints(**service, {.befriended = false});
    const std::string her_handle = dev_past_first_run(**service, *run, "mo@example.com", "阿墨", kDevReadyCharacter);
    const std::string his_handle = dev_past_first_run(**service, *run, "kai@example.com", "阿凯", kDevFriendCharacter);
    run->friend_road.friends->befriend(her_handle, his_handle, (*service)->service_time());

    // 阿凯 first, his pet moved off where hers will dock; his device listed
    // at the service by its beat, so that her delivery offers it.
    Computer lin, man;
    const auto lin_started = lin.start(**service, "kai@example.com");
    ASSERT_EQ(lin_started, "");
    const auto his_pet = lin.pet(desktop);
    ASSERT_TRUE(his_pet) << "no pet window of his";
    desktop.move(his_pet->first, 200, 200);
    ASSERT_TRUE(wait_until(
        [&] {
            const auto now = desktop.window(shell::config::kPetWindowTitle, lin.program->pid());
            return now && now->second.x == 200 && now->second.y == 200;
        },
        30s))
        << "his pet window stayed where it was";
    const auto his_account = run->accounts.account_id("kai@example.com");
    ASSERT_TRUE(wait_until([&] { return !run->devices.devices_of(his_account).empty(); }, 90s))
        << "his device never beat";

    const auto man_started = man.start(**service, "mo@example.com");
    ASSERT_EQ(man_started, "");
    const auto her_pet = man.pet(desktop);
    ASSERT_TRUE(her_pet) << "no pet window of hers";
    const auto& [pet, window] = *her_pet;
    ASSERT_EQ(man.wait_in_pet("return document.querySelector('.drop-dock') ? true : null;"), true);

    const std::string name = "给阿凯的信.bin";
    const auto bytes = file_bytes((2 << 20) + 3);
    TempDir files;
    write_file(files.path() / name, bytes);
    // Her page keeps the last state of each of her cards for the file.
    const auto watching = man.inspector->evaluate("pet", "((files) => {" R"(
        window.__cards = {};
        new MutationObserver(() => {
          for (const c of document.querySelectorAll('.ho:not(.is-incoming)')) {
            if (c.querySelector('.ho-files')?.textContent !== files) continue;
            const via = c.querySelector('.ho-via');
            window.__cards[c.dataset.id] = {state: c.dataset.state, route: via.hidden ? null : via.dataset.via ?? null};
          }
        }).observe(document.body, {subtree: true, childList: true, attributes: true, characterData: true});
        return true;
      })()" + json(name).dump() + ")");
    ASSERT_TRUE(watching && *watching == true) << (watching ? watching->dump() : watching.error());

    // The drag comes over her, then onto his target on her pet.
    std::optional<std::pair<int, int>> her;
    ASSERT_TRUE(wait_until([&] { return (her = her_middle(desktop, window)).has_value(); }, 30s));
    PetFileDrag drag({(files.path() / name).string()});
    ASSERT_TRUE(drag.begin());
    ASSERT_TRUE(drag.come_over(desktop, pet, window, her->first, her->second));
    const std::string target =
        "document.querySelector('.drop-friend[data-friend=\"" + his_handle + "\"]')";
    const json middle = man.wait_in_pet(
        "const t = " + target + "; if (!t || t.closest('[hidden]') || document.querySelector('.drop-layer').hidden)"
        " return null; if (t.getAnimations().some((a) => a.playState !== 'finished')) return null;"
        "const r = t.getBoundingClientRect(); const k = window.devicePixelRatio;"
        "return [Math.round((r.x + r.width / 2) * k), Math.round((r.y + r.height / 2) * k), t.title];");
    ASSERT_TRUE(middle.is_array()) << middle.dump();
    EXPECT_EQ(middle[2], "阿凯");
    ASSERT_TRUE(drag.come_over(desktop, pet, window, window.x + middle[0].get<int>() - 2,
                               window.y + middle[1].get<int>() - 2));
    EXPECT_EQ(man.wait_in_pet("return " + target + ".classList.contains('is-over') ? true : null;"), true);
    ASSERT_TRUE(drag.drop());

    // Her card ends delivered, straight to his device.
    const json card = man.wait_in_pet(
        "const ended = Object.values(window.__cards).filter((c) => ['delivered', 'failed', 'cancelled'].includes(c.state));"
        "return ended.length === 1 ? ended[0] : null;");
    EXPECT_EQ(card, (json{{"state", "delivered"}, {"route", "lan"}}));

    // His program holds it and lists it as offered by her; his accept lands it.
    const std::string offered_script =
        "new Promise((resolve, reject) => { const check = () => " + invoke_script("friend_files", json::object()) +
        ".then((list) => { const item = list.incoming.find((i) => i.files.length === 1 && i.files[0].name === " +
        json(name).dump() + "); if (item?.status === 'ready') resolve(item); else setTimeout(check, 100); }, reject);"
        " check(); })";
    const auto offered = lin.inspector->evaluate("pet", offered_script, 60s);
    ASSERT_TRUE(offered) << offered.error();
    EXPECT_EQ((*offered)["name"], "阿墨") << offered->dump();
    const std::string delivery = (*offered)["id"];
    // The service's offer to him names her by her handle and her character.
    DevCaller caller(**service);
    const json listed = body_of(caller.send(net::Method::get, "/api/friend-files", std::nullopt, caller.sign_in("kai@example.com")));
    json offer;
    for (const auto& item : listed.value("incoming", json::array()))
        if (item["id"] == delivery) offer = item;
    EXPECT_EQ(offer["handle"], her_handle) << listed.dump();
    EXPECT_EQ(offer["character"]["name"], "小雨") << listed.dump();
    EXPECT_TRUE(offer["expires"].is_number()) << listed.dump();

    EXPECT_EQ(run->friend_road.files.delivery(delivery).value_or(json())["heldDevice"],
              run->devices.devices_of(his_account)[0]["id"]);
    const auto accepted = lin.inspector->evaluate(
        "pet", invoke_script("accept_friend_file", {{"id", delivery}, {"from", "阿墨"}}), 60s);
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(*accepted, "here");
    EXPECT_EQ(read_text(lin.downloads() / name), bytes);
}

}  // namespace
}  // namespace tulv::testing
