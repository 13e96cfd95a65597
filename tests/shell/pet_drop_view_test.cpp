// Files dragged from another program onto the character, for real: a desktop
// of the test's own with `xcompmgr -n`, the pet window in the real shell, a
// GTK drag source (support/drag_source_main.cpp) and xdotool moving the
// pointer, so the drop travels the X drag-and-drop protocol. With two
// reachable devices the pet offers both; the dropped file is handed over for
// the send, and a press on a device sends it there. One shell per process:
// this file's suite runs alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/config.h"
#include "drops/drops.h"
#include "drops/file_drags.h"
#include "shell/view_desktop.h"
#include "support/line_child.h"
#include "support/pet_desktop.h"
#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

using nlohmann::json;
using testing::ViewDesktop;

bool xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }

std::string at(int x, int y) { return "mousemove " + std::to_string(x) + " " + std::to_string(y); }

// This computer and two others, seen a few minutes ago.
json devices() {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    return {{"self", "me"},
            {"devices",
             {{{"id", "me"}, {"name", "这台"}, {"kind", "computer"}, {"seen", now}},
              {{"id", "study"}, {"name", "书房"}, {"kind", "computer"}, {"platform", "linux"}, {"seen", now - 120}},
              {{"id", "phone"}, {"name", ""}, {"kind", "phone"}, {"platform", "android"}, {"seen", now - 600}}}}};
}

TEST(PetDropView, AnXdndDropWithTwoReachableDevicesOffersBothAndSendsToThePressedOne) {
    static ViewDesktop d("petdrop");
    if (!d.host) GTEST_SKIP() << d.failure;
    auto& h = *d.host;
    drops::Drops drops;
    h.shell().set_file_drag_handler([&](const FileDrag& drag) { drops::take_file_drag(drops, h.shell(), drag); });
    h.answer_with("devices", devices());
    h.answer_with("nearby_devices", json::array({"study", "phone"}));
    h.answer_with("send_drop", "send-1");

    auto pet = shell::config::pet_window();
    pet.visible = true;
    ASSERT_TRUE(h.shell().create_window(pet));
    // The drop layer loads after her first frame; it listens once its dock is in.
    ASSERT_EQ(h.wait_for("pet", "return document.querySelector('.drop-dock') ? true : null;"), true);
    const auto origin = h.shell().outer_position("pet");
    const auto size = h.shell().inner_size("pet");
    ASSERT_TRUE(origin && size);

    testing::TempDir files;
    const auto file = (files.path() / "笔记 1.txt").string();
    testing::write_file(file, "hello");
    testing::LineChild source({testing::support_program("drag_source"), "60", "60", file});
    ASSERT_TRUE(source.wait_line("shown"));

    // Press on the source and move past GTK's drag threshold: the drag starts.
    ASSERT_TRUE(xdotool(at(120, 120) + " mousedown 1 " + at(130, 130) + " " + at(145, 145)));
    ASSERT_TRUE(source.wait_line("drag begun"));
    // Over her: the page shows the drop layer and the targets.
    const int x = origin->x + size->width * 3 / 4, y = origin->y + size->height / 2;
    ASSERT_TRUE(xdotool(at(x, y) + " " + at(x + 4, y + 4)));
    EXPECT_EQ(h.wait_for("pet", "return document.querySelectorAll('.drop-device[data-state=\"near\"]').length === 2"
                                " && !document.querySelector('.drop-layer').hidden ? true : null;"),
              true);
    // The pointer rests over her past the page's 3 s watchdog, by the page's
    // own clock. X sends no motion meanwhile; the shell tells the page again
    // that the drag is still there, and the layer stays.
    EXPECT_EQ(h.wait_for("pet", "if (document.querySelector('.drop-layer').hidden) return 'ended';"
                                "if (window.restFrom === undefined) window.restFrom = performance.now();"
                                "return performance.now() - window.restFrom > 4000 ? 'held' : null;"),
              "held");
    ASSERT_TRUE(xdotool("mouseup 1"));

    // The shell answers the drop on this thread: its loop runs while the
    // page is awaited, and only then can the source hear that it is over.
    const json offered = h.wait_for(
        "pet", "const list = document.querySelector('.drop-devices.is-choosing');"
               "return list && !list.hidden ? [...list.querySelectorAll('.drop-device-name')].map((n) => n.textContent)"
               " : null;");
    EXPECT_EQ(offered, json::array({"书房", h.player_text("devices.androidPhone")}));
    EXPECT_TRUE(source.wait_line("drag ended"));
    EXPECT_EQ(h.wait_for("pet", "return document.querySelector('.drop-hint')?.textContent || null;"),
              h.player_text("drops.choose"));
    EXPECT_TRUE(drops.check_handed_over({file}));

    // The targets have slid in and the page has drawn them; then the hint and
    // both targets reach the screen: the left of each shows the card, not the
    // desktop behind the window.
    EXPECT_EQ(h.wait_for("pet", "const moving = document.querySelector('.drop-dock').getAnimations({subtree: true})"
                                ".some((a) => a.playState !== 'finished' && a.effect.getTiming().iterations !== Infinity);"
                                "if (moving) return null;"
                                "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                                "return true;"),
              true);
    const json boxes = h.wait_for("pet", "return [...document.querySelectorAll('.drop-hint, .drop-device')].map((e) => {"
                                         "const r = e.getBoundingClientRect(); const k = window.devicePixelRatio;"
                                         "return [Math.round((r.x + 12) * k), Math.round((r.y + r.height / 2) * k)]; });");
    ASSERT_EQ(boxes.size(), 3u) << boxes.dump();
    EXPECT_TRUE(h.pump_until([&] {
        for (const auto& point : boxes) {
            const int px = origin->x + point[0].get<int>(), py = origin->y + point[1].get<int>();
            const auto picture = d.desktop.grab({px, py, 1, 1});
            if (picture.pixels.empty() || testing::pet_desktop::shows_root(picture.at(px, py))) return false;
        }
        return true;
    }));
    // A picture for a person to look at, kept where the other real-window
    // tests keep theirs.
    const auto shots = std::getenv("TULV_SHOTS_DIR");
    const auto folder = shots ? std::filesystem::path(shots) : files.path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto picture = folder / "pet-drop-choice.png";
    EXPECT_TRUE(h.screenshot("pet", picture)) << picture;

    // A press on the phone sends the file there.
    const json box = h.wait_for("pet", "const b = document.querySelector('.drop-device[data-device=\"phone\"]');"
                                       "if (!b) return null; const r = b.getBoundingClientRect();"
                                       "return [r.x + r.width / 2, r.y + r.height / 2, window.devicePixelRatio];");
    ASSERT_TRUE(box.is_array());
    const double ratio = box[2].get<double>();
    ASSERT_TRUE(xdotool(at(origin->x + int(box[0].get<double>() * ratio), origin->y + int(box[1].get<double>() * ratio)) +
                        " click 1"));
    ASSERT_TRUE(h.pump_until([&] {
        for (const auto& c : h.commands())
            if (c.label == "pet" && c.command == "send_drop") return true;
        return false;
    }));
    for (const auto& c : h.commands()) {
        if (c.command == "send_drop") {
            EXPECT_EQ(c.args, (json{{"files", {file}}, {"target", "phone"}}));
        }
    }
    EXPECT_TRUE(h.error_logs("pet").empty()) << json(h.error_logs("pet")).dump();
}

}  // namespace
}  // namespace tulv::shell
