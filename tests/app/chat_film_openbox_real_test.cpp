// The chat and the film windows beside her in the real program under a
// window manager: the private desktop (pet_desktop.h: Xvfb, a root of one
// colour, `xcompmgr -n`) with openbox managing the windows, as a player's
// desktop does (it places, frames and stacks them, and her window is kept
// above). The cases run in order on one program: the chat opens against her
// drawn shape and no pixel of it lies over her; a photo opens in the film
// window beside the chat, over neither her nor the chat; a new shape of
// hers that reaches into the shown chat moves it, and the film, clear; her
// menu, opened with a right click while the chat has the keyboard, takes
// the keyboard for itself, and Escape leaves it with her canvas, where
// Shift+F10 and the context-menu key open the menu again at her centre.
// Pictures are kept under $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "shell/private_display.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_films.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

// The name openbox gives its check window once it manages the screen (the
// desktop's stand-in panel named a check window of its own before).
bool openbox_manages() {
    const auto root = command_output("xprop -root _NET_SUPPORTING_WM_CHECK");
    const auto hash = root.find("# ");
    if (hash == std::string::npos) return false;
    const auto id = root.substr(hash + 2, root.find_first_of(" \n,", hash + 2) - hash - 2);
    return command_output("xprop -id " + id + " _NET_WM_NAME").find("\"Openbox\"") != std::string::npos;
}

struct OpenboxStage : PetStage {
    ChildProcess openbox;
    std::optional<PageInspector> inspector;
    // Her drawn pixels before any window of the program stood beside her.
    std::optional<Picture> her;
    std::optional<unsigned long> chat_id;
};

OpenboxStage& openbox_stage() {
    static OpenboxStage s;
    static const bool started = [] {
        const bool ready = s.start([] {
            if (!start_child(s.openbox, {"openbox", "--sm-disable"})) return std::string("openbox did not start");
            if (!wait_until(openbox_manages, 60s)) return std::string("openbox never managed the screen");
            add_film_endpoints(s.program->service());
            // One pose of hers throughout: the first case compares the chat
            // with a picture of her taken before it opened.
            s.program->characters().one_pose_only();
            return inspect_without_sound(s.inspector);
        });
        // A chat with lines and cards to show, whose starts her body would
        // hide were it over them.
        if (ready)
            DevConversation(s.program->conversation())
                .seed_history(s.program->player(), std::string(kDevReadyCharacter), {.turns = 2, .film_cards = true});
        return ready;
    }();
    (void)started;
    return s;
}

// The visible windows titled `title`, with their boxes on the screen (the
// chat and the film window share the product's name).
std::vector<std::pair<unsigned long, Box>> windows_titled(std::string_view title) {
    std::vector<std::pair<unsigned long, Box>> out;
    std::istringstream ids(command_output("xdotool search --onlyvisible --name '^" + std::string(title) + "$'"));
    for (unsigned long id = 0; ids >> id;) {
        const auto info = command_output("xwininfo -id " + std::to_string(id));
        const auto number = [&](std::string_view label) {
            const auto at = info.find(label);
            return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
        };
        if (info.find("IsViewable") == std::string::npos) continue;
        out.push_back({id, Box{number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
                               number("Height:")}});
    }
    return out;
}

std::optional<Box> window_of(unsigned long id) {
    for (const auto& [found, box] : windows_titled(kChatTitle))
        if (found == id) return box;
    return std::nullopt;
}

// The pixels of `picture` (her, drawn alone) that `box` stands over.
long covered(const Picture& picture, const Box& box) {
    long count = 0;
    const Box& p = picture.box;
    for (int y = std::max(box.y, p.y); y < std::min(box.y + box.height, p.y + p.height); ++y)
        for (int x = std::max(box.x, p.x); x < std::min(box.x + box.width, p.x + p.width); ++x)
            count += shows_root(picture.at(x, y)) ? 0 : 1;
    return count;
}

bool overlap(const Box& a, const Box& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::string box_text(const Box& b) {
    return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) + "x" + std::to_string(b.height);
}

// Her window and the windows beside her, with the desktop around them.
void keep_scene(const std::string& name, const std::vector<Box>& boxes) {
    int left = kScreenWidth, top = kScreenHeight, right = 0, bottom = 0;
    for (const auto& b : boxes) {
        left = std::min(left, b.x), top = std::min(top, b.y);
        right = std::max(right, b.x + b.width), bottom = std::max(bottom, b.y + b.height);
    }
    left = std::max(0, left - 20), top = std::max(0, top - 20);
    keep_shot(openbox_stage().desktop.grab({left, top, std::min(kScreenWidth, right + 20) - left, bottom - top}), name);
}

TEST(ChatFilmOpenboxReal, TheChatStandsAgainstHerDrawnShapeAndNoPixelOfItIsOverHer) {
    auto& s = openbox_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    const Box pet = s.shown_pet();
    ASSERT_GT(pet.area(), 0);
    ASSERT_TRUE(openbox_manages());
    // The login window, titled as the chat is, goes once she is shown.
    ASSERT_TRUE(wait_until([] { return windows_titled(kChatTitle).empty(); }, 30s)) << "the login window stayed";
    const Box box = her_box(pet);
    ASSERT_TRUE(wait_until([&] { return (s.her = s.desktop.grab(box))->drawn_bounds().has_value(); }, 30s))
        << "nothing of her is on screen";
    const auto drawn = s.her->drawn_bounds();
    // Her page sends the shape it draws some time after her frame shows;
    // a chat opened before the program has it stands against her whole box
    // and stays there, out of reach of the last case's shape. The program
    // shows what it knows in her window's input region while the pointer
    // is over her: her shape, where it catches over the whole window until
    // the shape came.
    const auto window = s.desktop.window(shell::config::kPetWindowTitle);
    ASSERT_TRUE(window);
    const int cx = drawn->x + drawn->width / 2, cy = drawn->y + drawn->height / 2;
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy)).c_str()), 0);
    std::vector<Box> region;
    const auto her_shape_caught = [&] {
        region = s.desktop.input_shape(window->first);
        const bool whole = region.size() == 1 && region[0].area() == window->second.area();
        return !whole && std::ranges::any_of(region, [&](const Box& r) {
            return r.contains(cx - window->second.x, cy - window->second.y);
        });
    };
    ASSERT_TRUE(wait_until(her_shape_caught, 30s)) << "her window never caught the pointer with her shape ("
                                                   << region.size() << " rectangles)";
    ASSERT_EQ(std::system("xdotool mousemove 10 10"), 0);
    ASSERT_TRUE(wait_until([&] { return s.desktop.input_shape(window->first).empty(); }, 10s))
        << "her window kept the pointer";

    ASSERT_TRUE(s.desktop.press("ctrl+shift+Return"));
    // Its first showing makes a web view, which takes a while on a busy
    // machine; the window manager maps it where the program asked.
    std::optional<std::pair<unsigned long, Box>> chat;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto shown = windows_titled(kChatTitle);
            if (shown.size() == 1 && shown[0].second.width == kChatWidth && shown[0].second.height == kChatHeight)
                chat = shown[0];
            return chat.has_value();
        },
        90s))
        << "no chat window of 360 × 560; events: " << s.program->events();
    s.chat_id = chat->first;
    // She is on the right of the screen: the chat stands on her left, its
    // right edge where her drawn shape starts, over no pixel of hers.
    std::optional<Box> at;
    EXPECT_TRUE(wait_until([&] { return (at = window_of(*s.chat_id)) && covered(*s.her, *at) == 0; }, 30s))
        << "the chat at " << (at ? box_text(*at) : "nowhere") << " covers " << (at ? covered(*s.her, *at) : 0)
        << " of her pixels (drawn " << box_text(*drawn) << ")";
    ASSERT_TRUE(at);
    // Its turns are shown, and its message bar is drawn at its foot, before
    // the picture is kept.
    EXPECT_TRUE(wait_until(
        [&] {
            // The newest seeded turn: the video card's line.
            const auto shown = s.inspector->evaluate("chat", "document.body.innerText.includes('动起来呢？')");
            return shown && *shown == true;
        },
        60s))
        << "the chat shows no turns; events: " << s.program->events();
    // The bar's dark fill, halfway along it, 28 px above the window's foot.
    const int bar_x = at->x + at->width / 2, bar_y = at->y + at->height - 28;
    EXPECT_TRUE(wait_until(
        [&] {
            const Rgb p = s.desktop.grab({bar_x, bar_y, 1, 1}).at(bar_x, bar_y);
            return p.r < 80 && p.g < 80 && p.b < 80;
        },
        60s))
        << "the chat's message bar is not drawn at " << bar_x << "," << bar_y;
    at = window_of(*s.chat_id);
    ASSERT_TRUE(at);
    EXPECT_EQ(covered(*s.her, *at), 0) << "the chat at " << box_text(*at) << " covers her";
    EXPECT_LE(at->x + at->width, drawn->x + 1);
    // Within her drawn part's reach: beside her, not far off.
    EXPECT_GT(at->x + at->width, box.x - 40) << box_text(*at) << " beside " << box_text(box);
    EXPECT_GE(at->x, 0);
    EXPECT_LE(at->y + at->height, kScreenHeight);
    keep_scene("openbox-chat-beside-her", {pet, *at});
}

TEST(ChatFilmOpenboxReal, APhotoOpensBesideTheChatOverNeitherHerNorTheChat) {
    auto& s = openbox_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_TRUE(s.chat_id && s.her) << "the chat did not open";
    const Box pet = s.shown_pet();
    const auto chat = window_of(*s.chat_id);
    ASSERT_TRUE(chat);
    EXPECT_EQ(invoke_from_pet(*openbox_stage().inspector, "show_chat_media", {{"media", std::string(kDevChatPhotoId)}, {"kind", "image"}}), "null");
    std::optional<Box> film;
    const auto film_shown = [&] {
        for (const auto& [id, box] : windows_titled(kChatTitle))
            if (id != *s.chat_id) film = box;
        return film.has_value();
    };
    ASSERT_TRUE(wait_until(film_shown, 30s)) << "no film window; events: " << s.program->events();
    // The chat photo runs from green (0x5bd59e) to cream (0xf7e3c6): a
    // green channel this high is neither the desktop's root, the frame's
    // dark backdrop nor an empty window. The window is placed before it is
    // shown; read again once the photo is on it.
    const auto photo_drawn = [&] {
        if (!film_shown()) return false;
        const auto p = s.desktop.grab(*film).at(film->x + film->width / 4, film->y + film->height / 4);
        return p.g >= 0xc8 && p.r >= 0x50;
    };
    ASSERT_TRUE(wait_until(photo_drawn, 30s)) << "the photo never showed; events: " << s.program->events();
    // The chat follows her drawn shape as her pose changes, and the film
    // follows the chat: both are read at one moment, once they stand apart.
    std::optional<Box> chat_now;
    const auto apart = [&] {
        chat_now = window_of(*s.chat_id);
        return film_shown() && chat_now && !overlap(*film, *chat_now) && covered(*s.her, *film) == 0 &&
               film->x + film->width <= chat_now->x;
    };
    EXPECT_TRUE(wait_until(apart, 30s)) << "the film at " << box_text(*film) << ", the chat at "
                                        << (chat_now ? box_text(*chat_now) : "nowhere") << ", her pixels under the film "
                                        << covered(*s.her, *film);
    EXPECT_GE(film->x, 0);
    keep_scene("openbox-film-chat-her", {pet, chat_now.value_or(*chat), *film});
}

// A shape from her page whose drawn part reaches into the shown chat (her
// whole box drawn) moves the chat clear of it, and the film beside the chat.
TEST(ChatFilmOpenboxReal, AShapeOfHersThatReachesIntoTheChatMovesItClear) {
    auto& s = openbox_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_TRUE(s.chat_id) << "the chat did not open";
    const Box pet = s.shown_pet();
    const Box box = her_box(pet);
    const auto before = window_of(*s.chat_id);
    ASSERT_TRUE(before);
    ASSERT_GT(before->x + before->width, box.x) << "the chat at " << box_text(*before)
                                                << " stands clear of her whole box already: nothing to reach into";
    // Page units are the window's at scale 1.
    const json shape = {{"width", pet.width},
                        {"height", pet.height},
                        {"rects", json::array({json::array({box.x - pet.x, box.y - pet.y, pet.width, pet.height})})}};
    EXPECT_EQ(invoke_from_pet(*openbox_stage().inspector, "pet_hit_shape", shape), "null");
    std::optional<Box> at;
    EXPECT_TRUE(wait_until([&] { return (at = window_of(*s.chat_id)) && at->x + at->width == box.x; }, 30s))
        << "the chat stayed at " << (at ? box_text(*at) : "nowhere") << ", was " << box_text(*before)
        << ", her box from " << box.x;
    std::optional<Box> film;
    const auto film_beside = [&] {
        film.reset();
        for (const auto& [id, found] : windows_titled(kChatTitle))
            if (id != *s.chat_id) film = found;
        return film && at && film->x + film->width <= at->x;
    };
    EXPECT_TRUE(wait_until(film_beside, 30s)) << "the film at " << (film ? box_text(*film) : "nowhere");
    keep_scene("openbox-chat-after-her-reach", {pet, at.value_or(*before)});
}

// The window that has the X keyboard focus.
unsigned long x_focus() {
    return std::strtoul(command_output("xdotool getwindowfocus").c_str(), nullptr, 10);
}

// Her menu as her page has it: whether it shows, where it is placed and
// where it would be placed at her canvas's centre, and which element has
// the page's focus.
json pet_menu_state(const PageInspector& inspector) {
    return inspector.value_or_failure("pet", R"((() => {
        const menu = document.querySelector('.pet-menu');
        const her = document.getElementById('pet-canvas').getBoundingClientRect();
        const stage = document.querySelector('.pet-stage').getBoundingClientRect();
        const at = (point, size, room) => Math.max(8, Math.min(point, room - size - 8));
        return {
            shown: !menu.hidden,
            at: [menu.style.left, menu.style.top],
            centre: [at(her.left + her.width / 2, menu.offsetWidth, stage.width) + 'px',
                     at(her.top + her.height / 2, menu.offsetHeight, stage.height) + 'px'],
            focused: document.activeElement?.id || document.activeElement?.getAttribute('data-page') || '',
        };
    })())");
}

TEST(ChatFilmOpenboxReal, HerMenuTakesTheKeyboardAndEscapeLeavesItWithHerForTheMenuKeys) {
    auto& s = openbox_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_TRUE(s.chat_id) << "the chat did not open";
    const auto window = s.desktop.window(shell::config::kPetWindowTitle);
    ASSERT_TRUE(window);
    const unsigned long pet = window->first;
    // The chat has the keyboard, as a player typing in it would.
    ASSERT_TRUE(s.desktop.focus(*s.chat_id));
    ASSERT_EQ(x_focus(), *s.chat_id);
    const auto drawn = s.her ? s.her->drawn_bounds() : std::nullopt;
    ASSERT_TRUE(drawn);
    const int cx = drawn->x + drawn->width / 2, cy = drawn->y + drawn->height * 2 / 3;
    json menu;
    const auto menu_is = [&](bool shown) {
        return [&, shown] {
            menu = pet_menu_state(*s.inspector);
            return menu.value("shown", !shown) == shown;
        };
    };
    // Her window catches the pointer where she is once it is over her.
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy)).c_str()), 0);
    const auto caught = [&] {
        return std::ranges::any_of(s.desktop.input_shape(pet), [&](const Box& r) {
            return r.contains(cx - window->second.x, cy - window->second.y);
        });
    };
    ASSERT_TRUE(wait_until(caught, 10s)) << "her window never caught the pointer over her";
    ASSERT_EQ(std::system("xdotool click 3"), 0);
    ASSERT_TRUE(wait_until(menu_is(true), 30s)) << "no menu after a right click on her: " << menu.dump();
    // Open, her window holds the keyboard and her first page item the focus.
    EXPECT_TRUE(wait_until([&] { return x_focus() == pet; }, 10s)) << "the keyboard is with " << x_focus();
    EXPECT_TRUE(wait_until([&] { return pet_menu_state(*s.inspector).value("focused", "") == "her"; }, 10s));
    keep_scene("openbox-her-menu", {window->second});

    ASSERT_TRUE(s.desktop.press("Escape"));
    ASSERT_TRUE(wait_until(menu_is(false), 10s)) << "Escape left the menu open: " << menu.dump();
    // Closed: the page's focus is back on her canvas, and the keyboard
    // stays with her window (it asks for none again, and the window manager
    // takes nothing from it), so her keys reach the canvas.
    EXPECT_EQ(menu.value("focused", ""), "pet-canvas");
    EXPECT_EQ(x_focus(), pet);

    struct Case {
        std::string_view keys;
    };
    const Case cases[] = {{"shift+F10"}, {"Menu"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_TRUE(s.desktop.press(c.keys));
        // Shown, then placed once the page has its size.
        const auto at_centre = [&] {
            menu = pet_menu_state(*s.inspector);
            return menu.value("shown", false) && menu["at"] == menu["centre"];
        };
        EXPECT_TRUE(wait_until(at_centre, 10s)) << "no menu at her centre: " << menu.dump();
        ASSERT_TRUE(s.desktop.press("Escape"));
        ASSERT_TRUE(wait_until(menu_is(false), 10s)) << menu.dump();
        EXPECT_EQ(menu.value("focused", ""), "pet-canvas");
    }
}

}  // namespace
}  // namespace tulv::testing
