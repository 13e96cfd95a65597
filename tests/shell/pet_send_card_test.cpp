// An outgoing drop card whose file name is too long for one line, for real:
// the pet window in the real shell on a desktop of the test's own with
// `xcompmgr -n`. The name wraps inside the narrow card, the close button
// keeps its corner clear of the text, and the card stays in the dock and the
// window; a picture of it is kept for a person to look at. One shell per
// process: this file's suite runs alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/config.h"
#include "shell/view_desktop.h"
#include "support/pet_desktop.h"
#include "support/test_helpers.h"

namespace tulv::shell {
namespace {

using nlohmann::json;

// The card's boxes (page pixels) and whether any of its text runs out of
// its own box sideways.
constexpr const char* kCardLayout = R"(
  const card = document.querySelector('.drop-send[data-id="send-long"]');
  if (!card || card.getAnimations({subtree: true}).some((a) => a.playState === 'running'
      && a.effect.getTiming().iterations !== Infinity)) return null;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
  const title = card.querySelector('.drop-text strong');
  return {
    card: box(card), dock: box(card.closest('.drop-dock')), window: [0, 0, innerWidth, innerHeight],
    title: box(title), line: box(card.querySelector('.drop-text small')),
    close: box(card.querySelector('.drop-close')), icon: box(card.querySelector('.drop-icon')),
    // The name's lines: those inside its box show, the rest are cut off.
    ...(() => {
      const range = document.createRange();
      range.selectNodeContents(title);
      const bottom = title.getBoundingClientRect().bottom;
      const tops = [...new Set([...range.getClientRects()].map((r) => Math.round(r.top)))];
      return {titleLines: tops.filter((t) => t < bottom - 1).length, cutLines: tops.filter((t) => t >= bottom - 1).length};
    })(),
    overflowing: [...card.querySelectorAll('.drop-text > *')]
      .filter((e) => e.scrollWidth > e.clientWidth + 0.5).map((e) => e.tagName),
  };
)";

bool inside(const json& inner, const json& outer) {
    return inner[0].get<double>() >= outer[0].get<double>() - 0.5 && inner[1].get<double>() >= outer[1].get<double>() - 0.5 &&
           inner[2].get<double>() <= outer[2].get<double>() + 0.5 && inner[3].get<double>() <= outer[3].get<double>() + 0.5;
}

bool overlap(const json& a, const json& b) {
    return a[0].get<double>() < b[2].get<double>() && b[0].get<double>() < a[2].get<double>() &&
           a[1].get<double>() < b[3].get<double>() && b[1].get<double>() < a[3].get<double>();
}

TEST(PetSendCard, ALongFileNameWrapsInsideTheCardClearOfItsCloseButton) {
    static testing::ViewDesktop d("petsendcard");
    if (!d.host) GTEST_SKIP() << d.failure;
    auto& h = *d.host;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    h.answer_with("devices", json{{"self", "me"},
                                  {"devices",
                                   {{{"id", "me"}, {"name", "这台"}, {"kind", "computer"}, {"seen", now}},
                                    {{"id", "study"}, {"name", "书房"}, {"kind", "computer"}, {"seen", now - 60}}}}});
    auto pet = shell::config::pet_window();
    pet.visible = true;
    ASSERT_TRUE(h.shell().create_window(pet));
    ASSERT_EQ(h.wait_for("pet", "return document.querySelector('.drop-dock') ? true : null;"), true);

    // Longer than a line, and no space to break at.
    const std::string name = "2026年12月家庭旅行照片合集_最终整理版_originals.zip";
    h.shell().emit("drop-progress", json{{"id", "send-long"},
                                         {"state", "uploading"},
                                         {"target", "study"},
                                         {"names", {name}},
                                         {"count", 1},
                                         {"sent", 1'200'000},
                                         {"total", 3'400'000},
                                         {"reason", nullptr}}
                                        .dump());
    const json layout = h.wait_for("pet", kCardLayout);
    ASSERT_TRUE(layout.is_object()) << layout.dump();
    EXPECT_EQ(h.wait_for("pet", "return document.querySelector('.drop-send strong')?.textContent || null;"), name);

    // The name wraps onto more lines (no more than the three a card allows)
    // without running out sideways, the line under it too.
    EXPECT_GE(layout["titleLines"].get<int>(), 2) << layout.dump();
    EXPECT_LE(layout["titleLines"].get<int>(), 3) << layout.dump();
    EXPECT_EQ(layout["cutLines"], 0) << layout.dump();
    EXPECT_EQ(layout["overflowing"], json::array()) << layout.dump();
    // Everything of the card is in the card, the card in the dock, the dock
    // in the window; the close button sits in its corner apart from the text.
    for (const auto* part : {"title", "line", "close", "icon"}) EXPECT_TRUE(inside(layout[part], layout["card"])) << part << layout.dump();
    EXPECT_TRUE(inside(layout["card"], layout["dock"])) << layout.dump();
    EXPECT_TRUE(inside(layout["dock"], layout["window"])) << layout.dump();
    EXPECT_FALSE(overlap(layout["close"], layout["title"])) << layout.dump();
    EXPECT_FALSE(overlap(layout["close"], layout["line"])) << layout.dump();
    EXPECT_GT(layout["close"][0].get<double>(), layout["title"][2].get<double>() - 0.5) << layout.dump();

    // The card reaches the screen; a picture for a person to look at.
    const auto origin = h.shell().outer_position("pet");
    ASSERT_TRUE(origin);
    const int px = origin->x + int(layout["card"][0].get<double>() + 4), py = origin->y + int(layout["card"][1].get<double>() + 20);
    EXPECT_TRUE(h.pump_until([&] {
        const auto picture = d.desktop.grab({px, py, 1, 1});
        return !picture.pixels.empty() && !testing::pet_desktop::shows_root(picture.at(px, py));
    }));
    testing::TempDir spare;
    const auto shots = std::getenv("TULV_SHOTS_DIR");
    const auto folder = shots ? std::filesystem::path(shots) : spare.path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    EXPECT_TRUE(h.screenshot("pet", folder / "pet-send-long-name.png"));
    EXPECT_TRUE(h.error_logs("pet").empty()) << json(h.error_logs("pet")).dump();
}

}  // namespace
}  // namespace tulv::shell
