// A friend delivery's card on the pet, for real: a desktop of the test's own
// with `xcompmgr -n`, the pet window in the real shell, and a delivery from
// Alice to her friend Bob made by the core's send flow over real sockets
// against the development service (Bob lists no device, so the files go
// through the service's storage). The flow's own progress events reach the
// page as the program emits them: the card shows the steps reached, the
// route taken and the files, and goes once delivered. One shell per
// process: this file's suite runs alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/config.h"
#include "friends/send_flow.h"
#include "net/http_client.h"
#include "net/service_call.h"
#include "shell/view_desktop.h"
#include "support/dev_service_friend_files.h"
#include "support/pet_desktop.h"
#include "support/alice_sends.h"
#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Alice's side of a delivery: the service with Alice and Bob befriended,
// and the send flow's host calling it with Alice's token.
TEST(PetFriendCard, ADeliveryThroughStorageShowsItsStepsAndRouteAndGoesOnceDelivered) {
    static testing::ViewDesktop d("petfriend");
    if (!d.host) GTEST_SKIP() << d.failure;
    auto& h = *d.host;
    auto pet = shell::config::pet_window();
    pet.visible = true;
    ASSERT_TRUE(h.shell().create_window(pet));
    ASSERT_EQ(h.wait_for("pet", "return document.querySelector('.drop-dock') ? true : null;"), true);

    testing::AliceSends alice;
    alice.deliveries->set_devices("BOB1", json::array());
    testing::TempDir files;
    testing::write_file(files.path() / "旅行照片.zip", std::string(200'000, 'z'));
    const auto id = friends::start_friend_send(
        alice.host, friends::FriendSendJob{"0190a5b2c3d47abca123456700000099",
                                           {(files.path() / "旅行照片.zip").string()}, "BOB1", ""});
    ASSERT_TRUE(id) << id.error();
    const auto end = alice.sender.final_progress(*id);
    ASSERT_TRUE(end);
    ASSERT_EQ((*end)["state"], "delivered") << end->dump();

    // The flow's events in their order: those before "delivered" first, so
    // that the card can be looked at on its way.
    std::vector<json> before, after;
    for (const auto& p : alice.sender.events("friend-file-progress"))
        if (p["id"] == *id) (after.empty() && p["state"] != "delivered" ? before : after).push_back(p);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    ASSERT_EQ(before.back()["state"], "seal") << before.back().dump();
    for (const auto& p : before) h.shell().emit("friend-file-progress", p.dump());

    const std::string card = "document.querySelector('.ho[data-id=\"" + *id + "\"]')";
    const json sealed = h.wait_for(
        "pet", "const c = " + card + "; if (!c || c.dataset.state !== 'seal') return null;"
               "return {steps: [...c.querySelectorAll('.ho-step')].map((s) => s.dataset.state),"
               " via: c.querySelector('.ho-via').hidden ? null : c.querySelector('.ho-via').textContent,"
               " route: c.querySelector('.ho-via').dataset.via ?? null,"
               " files: c.querySelector('.ho-files').textContent,"
               " friend: c.querySelector('.ho-friend .ho-owner')?.textContent ?? null,"
               " bar: c.querySelector('.ho-bar i').style.width};");
    ASSERT_TRUE(sealed.is_object()) << sealed.dump();
    // Without one of Bob's devices answering there is no "verify" of its
    // own: the card counts it passed with the link.
    EXPECT_EQ(sealed["steps"], json::array({"done", "done", "active", "pending"}));
    EXPECT_EQ(sealed["via"], h.player_text("friendFiles.relayed"));
    EXPECT_EQ(sealed["route"], "cloud");
    EXPECT_EQ(sealed["files"], "旅行照片.zip");
    // The bar as far as the last upload tick had come.
    const auto& last = before.back();
    EXPECT_NEAR(std::stod(sealed["bar"].get<std::string>()),
                100.0 * last["sent"].get<double>() / last["total"].get<double>(), 0.01)
        << sealed.dump() << last.dump();
    EXPECT_NE(sealed["friend"].get<std::string>().find("Bob"), std::string::npos) << sealed.dump();

    // Its entrance over, the card reaches the screen: its middle shows the
    // card, not the desktop behind the window.
    const auto origin = h.shell().outer_position("pet");
    ASSERT_TRUE(origin);
    const json middle = h.wait_for(
        "pet", "const c = " + card + "; if (c.getAnimations().some((a) => a.playState !== 'finished')) return null;"
               "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
               "const r = c.getBoundingClientRect(); const k = window.devicePixelRatio;"
               "return [Math.round((r.x + 10) * k), Math.round((r.y + r.height / 2) * k)];");
    ASSERT_TRUE(middle.is_array()) << middle.dump();
    const int px = origin->x + middle[0].get<int>(), py = origin->y + middle[1].get<int>();
    EXPECT_TRUE(h.pump_until([&] {
        const auto picture = d.desktop.grab({px, py, 1, 1});
        return !picture.pixels.empty() && !testing::pet_desktop::shows_root(picture.at(px, py));
    }));
    const auto shots = std::getenv("TULV_SHOTS_DIR");
    const auto folder = shots ? std::filesystem::path(shots) : files.path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    EXPECT_TRUE(h.screenshot("pet", folder / "pet-friend-delivery.png"));

    // The delivered card shows for a second only: the page notes how it
    // was drawn the moment it changed.
    const auto watching = h.eval("pet", "window.deliveredCard = null; new MutationObserver(() => { const c = " + card + ";"
                            "if (c && c.dataset.state === 'delivered' && !window.deliveredCard) window.deliveredCard ="
                            " {steps: [...c.querySelectorAll('.ho-step')].map((s) => s.dataset.state),"
                            " close: c.querySelector('.drop-close').hidden}; })"
                            ".observe(document.querySelector('.drop-dock'),"
                            " {subtree: true, childList: true, attributes: true}); return true;");
    ASSERT_TRUE(watching) << watching.error();
    for (const auto& p : after) h.shell().emit("friend-file-progress", p.dump());
    const json delivered = h.wait_for("pet", "return window.deliveredCard;");
    EXPECT_EQ(delivered, (json{{"steps", {"done", "done", "done", "done"}}, {"close", true}}));
    // A second later it slides away.
    EXPECT_EQ(h.wait_for("pet", "return " + card + " ? null : true;"), true);
    EXPECT_TRUE(h.error_logs("pet").empty()) << json(h.error_logs("pet")).dump();
}

}  // namespace
}  // namespace tulv::shell
