// A file goes from one real program to another over the friend road: two
// `tulv` programs on one private desktop (pet_desktop.h), each with a home,
// a Downloads folder and a page inspector of its own, signed in by keyboard
// to the development service as `scripts/run` starts it, as two addresses
// new to the service, past their first run, who became friends by their
// handles: 阿墨 sends, 阿凯 receives, with two characters or with one. A GTK
// drag source and xdotool drop the file on 阿凯's friend target on 阿墨's
// pet (pet_file_drag.h); her card follows the delivery to its end, and her
// character says her line about it; 阿凯's program holds the file, lists it
// as offered by her, the service's offer naming her handle and her
// character; his next line's answer offers it on his pet, and his accept
// through his pet page lands it in his Downloads. Both pet windows carry
// one title: each is found by its program's process id.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/config.h"
#include "support/dev_service.h"
#include "support/dev_service_caller.h"
#include "support/dev_service_characters.h"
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

// The characters the two play with, and the name of hers.
struct Characters {
    std::string_view hers;
    std::string_view his;
    const char* her_name;
};

// The turn her character took about the delivery was said on her pet:
// its receipt reached the service.
bool her_turn_said(const DevService& service) {
    std::string key;
    for (const auto& request : service.requests()) {
        if (key.empty() && request.path.ends_with("/turns") &&
            request.json_body().value("input", json::object()).value("kind", "") == "friend_file")
            if (const auto* sent = request.header("idempotency-key")) key = *sent;
        if (!key.empty() && request.path.ends_with("/turns/" + key + "/presented")) return true;
    }
    return false;
}

// 阿墨 drops the file on 阿凯's target; his program holds it, his pet offers
// it after his next line, and his accept lands it.
void dropped_offered_and_landed(const Characters& row) {
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << "no private display or compositor (Xvfb, xcompmgr)";
    TempDir service_data;
    auto service = DevService::start({.data_dir = service_data.path()});
    ASSERT_TRUE(service) << service.error();
    const auto run = add_dev_run_endpoints(**service, {.befriended = false});
    const std::string her_handle = dev_past_first_run(**service, *run, "mo@example.com", "阿墨", row.hers);
    const std::string his_handle = dev_past_first_run(**service, *run, "kai@example.com", "阿凯", row.his);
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
    EXPECT_EQ(offer["character"]["name"], row.her_name) << listed.dump();
    EXPECT_TRUE(offer["expires"].is_number()) << listed.dump();

    // Her line about it was said first; his next line's answer offers it on
    // his pet, whichever character each plays with.
    ASSERT_TRUE(wait_until([&] { return her_turn_said(**service); }, 60s)) << "her character said nothing of the file";
    const auto asked = lin.inspector->evaluate("pet", invoke_script("send_message", {{"text", "在吗"}}), 10s);
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ(lin.wait_in_pet("return document.querySelector('.ho-card[data-id=\"' + " + json(delivery).dump() +
                              " + '\"] [data-action=\"accept\"]') ? true : null;"),
              true)
        << "his pet never offered it";

    EXPECT_EQ(run->friend_road.files.delivery(delivery).value_or(json())["heldDevice"],
              run->devices.devices_of(his_account)[0]["id"]);
    const auto accepted = lin.inspector->evaluate(
        "pet", invoke_script("accept_friend_file", {{"id", delivery}, {"from", "阿墨"}}), 60s);
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(*accepted, "here");
    EXPECT_EQ(read_text(lin.downloads() / name), bytes);
}

TEST(FriendFileReal, AFileDroppedOnTheFriendGoesToHisProgramAndHisAcceptLandsIt) {
    dropped_offered_and_landed({kDevReadyCharacter, kDevFriendCharacter, "小雨"});
}

// Her own turn about the delivery takes nothing of his.
TEST(FriendFileReal, TwoFriendsWithOneCharacterHandTheFileOverAllTheSame) {
    dropped_offered_and_landed({kDevRain, kDevRain, "小雨"});
}

}  // namespace
}  // namespace tulv::testing
