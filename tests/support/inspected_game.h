// The game window of the real program on a stage (pet_stage.h), read,
// clicked and typed into through WebKit's inspector (page_inspector.h), and
// kept as pictures for a person to look at (TULV_SHOTS_DIR). Selectors are
// handed to the page as JSON texts, so they may hold any quote.
// Main thread of the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/dev_service_community.h"
#include "support/dev_service_companion.h"
#include "support/page_inspector.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"
#include "support/poll.h"

namespace tulv::testing {

// For a stage's `prepare`: what the community page reads beside the
// characters, the square and the game progress the window connects to.
inline void add_community_page_endpoints(PetProgram& program) {
    add_community_endpoints(program.service());
    const DevAccounts& accounts = program.accounts();
    DevCompanionOptions companion;
    companion.account_of = [&accounts](std::string_view token) { return accounts.account_of_token(token); };
    add_companion_endpoints(program.service(), std::move(companion));
}

class InspectedGame {
public:
    InspectedGame(PetStage& stage, std::optional<PageInspector>& inspector) : m_stage(stage), m_inspector(inspector) {}

    // The value of `expression` in the game page, or an object naming why
    // the inspector gave none.
    nlohmann::json eval(const std::string& expression) const { return m_inspector->value_or_failure("game", expression); }
    // Waits until an element matches `selector`.
    bool shows(const std::string& selector, std::chrono::seconds limit = std::chrono::seconds(30)) const {
        const std::string probe = "!!document.querySelector(" + quoted(selector) + ")";
        return wait_until([&] { return eval(probe) == true; }, limit);
    }
    // Clicks the element when it is there and not disabled.
    bool click(const std::string& selector) const { return m_inspector->click("game", selector); }
    // Waits until the element is there and enabled, then clicks it.
    bool click_when_ready(const std::string& selector, std::chrono::seconds limit = std::chrono::seconds(30)) const {
        const std::string probe = "(() => { const e = document.querySelector(" + quoted(selector) +
                                  "); return !!e && !e.disabled; })()";
        return wait_until([&] { return eval(probe) == true; }, limit) && click(selector);
    }
    // Puts `text` into a text field as typing does: its value, then the
    // input event the page listens to.
    bool type(const std::string& selector, const std::string& text) const {
        return eval("(() => { const e = document.querySelector(" + quoted(selector) +
                    "); if (!e) return false; e.focus(); e.value = " + quoted(text) +
                    "; e.dispatchEvent(new InputEvent('input', { bubbles: true, data: e.value })); return true; })()") ==
               true;
    }
    // The window as drawn once its pictures have loaded (or failed) and the
    // page painted what it holds now.
    void keep_page_shot(const std::string& name) const {
        eval("Promise.all([...document.images].map((i) => i.complete ? true : new Promise((done) => {"
             " i.addEventListener('load', done); i.addEventListener('error', done); })))"
             ".then(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))))");
        if (const auto box = m_stage.window_box("Tulv")) keep_shot(m_stage.desktop.grab(*box), name);
    }
    // The start of the page's text, for a failure's message.
    std::string text() const { return eval("document.body.innerText.slice(0, 400)").dump(); }

private:
    static std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

    PetStage& m_stage;
    std::optional<PageInspector>& m_inspector;
};

// On the community page, from a card of the square to her open choose sheet:
// the card opens her profile, which must begin with `first_words`, and its
// pick button the sheet; each is kept as `<shots>_profile` and
// `<shots>_choose`.
inline ::testing::AssertionResult open_choose_sheet(const InspectedGame& game, const std::string& card,
                                                    const std::string& first_words, const std::string& shots) {
    if (!game.click(card)) return ::testing::AssertionFailure() << "no card " << card << ": " << game.text();
    if (!game.shows(".cm-profile [data-cm=\"pick\"]"))
        return ::testing::AssertionFailure() << "no profile: " << game.text();
    const auto first = game.eval("document.querySelector('.cm-first')?.textContent");
    if (first != first_words) return ::testing::AssertionFailure() << "her first words: " << first.dump();
    game.keep_page_shot(shots + "_profile");
    if (!game.click(".cm-profile [data-cm=\"pick\"]")) return ::testing::AssertionFailure() << "no pick button";
    if (!game.shows(".cm-choose input[name=\"choose-name\"]"))
        return ::testing::AssertionFailure() << "no choose sheet: " << game.text();
    game.keep_page_shot(shots + "_choose");
    return ::testing::AssertionSuccess();
}

}  // namespace tulv::testing
