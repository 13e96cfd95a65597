// The login window as the program opens it, on a desktop of its own (one
// colour, a 40 px panel, `xcompmgr -n`): the window stands in the middle of
// the primary display's work area, and around its rounded card the desktop
// shows through. One shell per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "account/login_window.h"
#include "shell/view_desktop.h"
#include "support/test_helpers.h"
#include "support/view_host.h"

namespace tulv::shell {
namespace {

namespace desk = testing::pet_desktop;

testing::ViewDesktop& login_desk() {
    static testing::ViewDesktop d("loginwindow");
    return d;
}

// Whether a pixel keeps at least `part` of the desktop's colour in every
// channel: the card's shadow (opacity at most 0.7) leaves 0.3 at its
// darkest; repaints piled on each other leave less.
bool desktop_shows_through(desk::Rgb p, double part) {
    return p.r >= desk::kRootColour.r * part && p.g >= desk::kRootColour.g * part && p.b >= desk::kRootColour.b * part;
}

TEST(LoginWindowReal, ShowsItsCardOverTheDesktopInTheMiddleOfThePrimaryDisplay) {
    auto& s = login_desk();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    auto& h = *s.host;
    const auto from = h.commands().size();
    ASSERT_TRUE(h.shell().create_window(account::login_window::login_window_options(h.shell().monitors())));
    ASSERT_TRUE(h.pump_until([&] {
        const auto& commands = h.commands();
        return std::any_of(commands.begin() + static_cast<std::ptrdiff_t>(from), commands.end(),
                           [](const auto& c) { return c.label == "login" && c.command == "login_ready"; });
    })) << "the page never said it is ready";
    // What `login_ready` does in the program.
    ASSERT_TRUE(h.shell().show("login"));
    ASSERT_TRUE(h.shell().focus("login"));

    // In the middle of the work area above the panel, as the X server has it.
    std::optional<desk::Box> box;
    ASSERT_TRUE(h.pump_until([&] {
        if (auto found = s.desktop.window("Tulv")) box = found->second;
        return box.has_value();
    }));
    EXPECT_EQ(box->width, int(account::login_window::kLoginWidth));
    EXPECT_EQ(box->height, int(account::login_window::kLoginHeight));
    EXPECT_EQ(box->x, (desk::kScreenWidth - box->width) / 2);
    EXPECT_EQ(box->y, (desk::kScreenHeight - desk::kPanel - box->height) / 2);

    // The card has risen and a frame after it has been drawn: the page's
    // own animations say when.
    const auto card = h.wait_for(
        "login",
        "const card = document.querySelector('.si-signup');"
        "if (!card || !card.getAnimations().every((a) => a.playState === 'finished')) return null;"
        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
        "const r = card.getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height].map(Math.round);");
    ASSERT_TRUE(card.is_array()) << "the card never rose";
    const desk::Box drawn{box->x + card[0].get<int>(), box->y + card[1].get<int>(), card[2].get<int>(),
                          card[3].get<int>()};
    // The page has drawn its frame; the compositor puts it on the screen a
    // little later on a busy machine, so the picture is taken once the card
    // shows there (its dusk colour, red over green).
    const int inside_x = drawn.x + 12, inside_y = drawn.y + drawn.height / 2;
    desk::Picture picture;
    const bool card_shown = h.pump_until([&] {
        picture = s.desktop.grab(*box);
        const auto inside = picture.at(inside_x, inside_y);
        return inside.r > inside.g;
    });
    picture.save("login-window-screen.ppm");
    ASSERT_TRUE(card_shown) << "the card never reached the screen";

    // Around the card the desktop shows: untouched above it, through the
    // shadow below and beside it.
    EXPECT_TRUE(desk::shows_root(picture.at(box->x + 2, box->y + 2)));
    EXPECT_TRUE(desk::shows_root(picture.at(box->x + box->width - 3, box->y + 2)));
    int hidden = 0;
    std::optional<std::pair<int, int>> first;
    for (int y = box->y; y < box->y + box->height; ++y)
        for (int x = box->x; x < box->x + box->width; ++x)
            if (!drawn.contains(x, y) && !desktop_shows_through(picture.at(x, y), 0.25)) {
                ++hidden;
                if (!first) first = {x, y};
            }
    EXPECT_EQ(hidden, 0) << "the desktop is hidden outside the card, first at " << first->first << ","
                         << first->second;
    (void)h.shell().close("login");
}

}  // namespace
}  // namespace tulv::shell
