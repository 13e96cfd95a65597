// A player's click on an element of a page shown in a real window: the
// element is scrolled into view as a player scrolls to it, the pointer moved
// over it by the X server, and the button pressed only once the page sees the
// pointer there (a press before that lands wherever the pointer was).
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/poll.h"

namespace tulv::testing {

// The page expression of the first element `selector` matches.
inline std::string page_element(std::string_view selector) {
    return "document.querySelector(" + nlohmann::json(selector).dump() + ")";
}

// True on the settings page once every load it started has answered and the
// plug-ins are listed: before that its sections still grow and move what is
// below them.
inline const std::string kSettingsSettled =
    "!!document.querySelector('[data-page=settings][aria-busy=false]') && "
    "!!document.querySelector('.g-plugin-rows > li')";

// `in_page` evaluates an expression in the page; (window_x, window_y) is the
// window's top left corner on the screen.
inline ::testing::AssertionResult click_as_player(const std::function<nlohmann::json(const std::string&)>& in_page,
                                                  int window_x, int window_y, std::string_view selector,
                                                  std::chrono::milliseconds hover_wait) {
    const auto run = [](const std::string& command) { return std::system(command.c_str()) == 0; };
    const nlohmann::json at =
        in_page("(() => { const e = " + page_element(selector) +
                "; e.scrollIntoView({block: 'center', behavior: 'instant'});"
                "  const r = e.getBoundingClientRect();"
                "  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
    if (!at.is_array()) return ::testing::AssertionFailure() << selector << ": " << at.dump();
    if (!run("xdotool mousemove " + std::to_string(window_x + at[0].get<int>()) + " " +
             std::to_string(window_y + at[1].get<int>())))
        return ::testing::AssertionFailure() << "xdotool failed";
    if (!wait_until([&] { return in_page(page_element(selector) + ".matches(':hover')") == true; }, hover_wait))
        return ::testing::AssertionFailure() << "the page never saw the pointer over " << selector;
    if (!run("xdotool click 1")) return ::testing::AssertionFailure() << "xdotool failed";
    return ::testing::AssertionSuccess();
}

}  // namespace tulv::testing
