// The game window's profile page in the real program: the ready player's
// character (Rain) signed in on a desktop of her own (pet_stage.h), the game
// window opened on the `her` page, which is read and clicked through WebKit's
// inspector. What the player changes there is kept by the service: after the
// program and the service both start again, the page shows it once more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/chooser_keys.h"
#include "support/dev_service_companion.h"
#include "support/dev_service_persona.h"
#include "support/dev_service_profile.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The page's endpoints, and the game progress it needs to draw. Added again
// after each start of the service: a new one has the base endpoints alone.
void add_page_endpoints(PetProgram& program) {
    add_profile_endpoints(program.service());
    add_persona_endpoints(program.service());
    const DevAccounts& accounts = program.accounts();
    DevCompanionOptions companion;
    companion.account_of = [&accounts](std::string_view token) { return accounts.account_of_token(token); };
    add_companion_endpoints(program.service(), std::move(companion));
}

struct HerStage : PetStage {
    bool start_on_page() {
        return start([this] {
            add_page_endpoints(*program);
            return inspect_pages(inspector);
        });
    }

    json in_game(const std::string& expression) { return inspector->value_or_failure("game", expression); }
    bool wait_for(const std::string& expression, const json& expected, std::chrono::seconds limit = 30s) {
        return wait_until([&] { return in_game(expression) == expected; }, limit);
    }
    // Clicks the first element matching `selector`; false when there is none.
    bool click(const std::string& selector) { return inspector->click("game", selector); }

    // Opens the game window on the page and waits until her name is drawn.
    void open_page() {
        const auto opened = inspector->evaluate("pet", invoke_script("open_game", json{{"page", "her"}}));
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(wait_until([&] { return !name().empty(); }, 90s))
            << "no name on the page: " << in_game("document.body.innerText.slice(0, 300)").dump()
            << "; events: " << program->events();
    }
    std::string name() {
        const auto text = in_game("document.querySelector('[data-key=\"her-name\"] strong')?.textContent ?? ''");
        return text.is_string() ? text.get<std::string>() : std::string();
    }
    // The talk style the page marks as hers, read from its list, which is then closed.
    json current_talk_style() {
        if (!click("[data-her=\"talk-style\"]")) return {{"failed", "no talk style button"}};
        if (!wait_for("!!document.querySelector('[data-key=\"her-talk\"]')", true)) return {{"failed", "no talk style list"}};
        const auto style = in_game("document.querySelector('[data-key=\"her-talk\"] .h-row.is-current')?.dataset.style ?? null");
        if (!click("[data-her=\"talk-back\"]") ||
            !wait_for("!!document.querySelector('[data-her=\"talk-style\"]')", true))
            return {{"failed", "the list did not close"}};
        return style;
    }
    // What the service keeps for the player and her.
    std::optional<std::string> saved_name() {
        const auto record = program->service().players().get(program->player());
        const auto it = record.names.find(kDevRain);
        if (it == record.names.end()) return std::nullopt;
        return it->second;
    }
    json saved_talk_style() {
        const auto record = program->service().players().get(program->player());
        const auto it = record.personas.find(kDevRain);
        if (it == record.personas.end()) return nullptr;
        return it->second.value("talkStyle", json());
    }

    // The game window as drawn, kept for a person to look at (keep_shot).
    // It carries the product's name, as the chat window does, which no case
    // here opens.
    void keep_page_shot(const std::string& name) {
        if (const auto box = window_box("Tulv")) keep_shot(desktop.grab(*box), name);
    }

    std::optional<PageInspector> inspector;
};

TEST(HerPageReal, ShowsHerAndKeepsARenameAndATalkStyleAcrossRestartsOfTheProgramAndTheService) {
    HerStage s;
    ASSERT_TRUE(s.start_on_page()) << s.failure;
    ASSERT_GT(s.shown_pet().area(), 0);
    ASSERT_NO_FATAL_FAILURE(s.open_page());

    // The character the service holds as the player's current one, by her
    // catalogue name in either of its languages.
    const std::string first = s.name();
    EXPECT_TRUE(first == "小雨" || first == "Rain") << first;
    s.keep_page_shot("her_page");

    // Renamed through the page's form.
    ASSERT_TRUE(s.click("[data-her=\"rename\"]"));
    ASSERT_TRUE(s.wait_for("!!document.querySelector('[data-her-form=\"rename\"] input')", true));
    const std::string renamed = "雨滴";
    ASSERT_EQ(s.in_game("(() => { const i = document.querySelector('[data-her-form=\"rename\"] input');"
                        " i.value = '" + renamed + "'; i.dispatchEvent(new Event('input', { bubbles: true }));"
                        " i.form.requestSubmit(); return true; })()"),
              true);
    ASSERT_TRUE(wait_until([&] { return s.saved_name() == renamed; }, 30s)) << s.program->events();
    EXPECT_EQ(s.name(), renamed);

    // A talk style other than hers (none is marked before she has a persona
    // of her own), chosen from the list.
    const json before = s.current_talk_style();
    ASSERT_TRUE(before.is_string() || before.is_null()) << before.dump();
    const std::string chosen = before == "playful" ? "calm" : "playful";
    ASSERT_TRUE(s.click("[data-her=\"talk-style\"]"));
    ASSERT_TRUE(s.click("[data-key=\"her-talk\"] [data-style=\"" + chosen + "\"] [data-her=\"choose-talk\"]"));
    ASSERT_TRUE(wait_until([&] { return s.saved_talk_style() == chosen; }, 30s))
        << s.saved_talk_style().dump() << "; events: " << s.program->events();

    // Both stopped and started again; what the program kept of the account
    // goes, so what it shows comes from the service's folder.
    EXPECT_EQ(s.program->stop(), 0);
    const auto restarted = s.program->restart_service();
    ASSERT_TRUE(restarted) << restarted.error();
    add_page_endpoints(*s.program);
    std::filesystem::remove(s.program->data_root() / "work/cache/account.json");
    std::filesystem::remove(s.program->data_root() / "work/cache/characters/catalog.json");
    // The old inspector's sessions spoke to pages that are gone: the new
    // program's pages get one of their own.
    ASSERT_EQ(inspect_pages(s.inspector), "");
    const auto started = s.program->start();
    ASSERT_TRUE(started) << started.error();
    ASSERT_GT(s.shown_pet().area(), 0);
    ASSERT_NO_FATAL_FAILURE(s.open_page());
    ASSERT_TRUE(wait_until([&] { return s.name() == renamed; }, 30s)) << s.name();
    EXPECT_EQ(s.current_talk_style(), chosen);
    s.keep_page_shot("her_page_after_restarts");
}

// Her own voice's sample: the service is still making it twice, then the
// program keeps it in its cache and the page plays that file until the
// media element reports it playing.
TEST(HerPageReal, HerVoiceSamplePlaysFromTheCache) {
    HerStage s;
    ASSERT_TRUE(s.start_on_page()) << s.failure;
    ASSERT_GT(s.shown_pet().area(), 0);
    ASSERT_NO_FATAL_FAILURE(s.open_page());

    const std::string play = "[data-key=\"her-persona\"] [data-her=\"play\"]";
    const std::string state = "document.querySelector('" + play + "')?.dataset.sample ?? null";
    ASSERT_TRUE(s.wait_for(state, "idle")) << s.in_game(state).dump();
    ASSERT_TRUE(s.click(play));
    ASSERT_TRUE(s.wait_for(state, "playing", 60s))
        << s.in_game(state).dump() << "; events: " << s.program->events();

    const auto folder = s.program->data_root() / "work/cache/voice-samples";
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().starts_with(std::string(kDevRain) + "-")) << kept[0];
    EXPECT_EQ(read_text(kept[0]), dev_voice_sample_bytes());
    std::size_t asked = 0;
    for (const auto& request : s.program->service().requests())
        asked += request.path == "/api/characters/" + std::string(kDevRain) + "/voice-sample";
    EXPECT_EQ(asked, 3u) << "two answers that it is still being made, then the sample";

    // Pressed again while it plays, it stops.
    ASSERT_TRUE(s.click(play));
    EXPECT_TRUE(s.wait_for(state, "idle"));
}

// A PNG card picked in GTK's own open dialog (no portal runs here) as the
// player picks it, Ctrl+L and the path typed, fills the persona editor
// with the draft the service made of it.
TEST(HerPageReal, APngCardPickedInTheDialogFillsThePersonaEditor) {
    HerStage s;
    ASSERT_TRUE(s.start_on_page()) << s.failure;
    ASSERT_GT(s.shown_pet().area(), 0);
    ASSERT_NO_FATAL_FAILURE(s.open_page());
    ASSERT_TRUE(s.click("[data-her=\"persona-edit\"]"));
    ASSERT_TRUE(s.wait_for("!!document.querySelector('[data-key=\"her-editor\"]')", true));
    const std::string notes = "document.querySelector('[data-key=\"persona-field-notes\"] textarea')?.value ?? null";
    ASSERT_TRUE(s.wait_for(notes, "")) << s.in_game(notes).dump();

    // A picture card cut to what the service reads: the signature, a tEXt
    // chunk and the end.
    TempDir files;
    const auto card = files.path() / "hana-card.png";
    const std::string text = std::string("chara\0", 6) + "Hana";
    write_file(card, std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0", 3) + char(text.size()) + "tEXt" +
                         text + std::string(4, '\0') + std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));

    ASSERT_TRUE(s.click("[data-her=\"persona-import\"]"));
    const auto picked = pick_in_chooser(s.desktop, s.program->pid(), card.string(), "her_page_card_dialog");
    ASSERT_EQ(picked, "") << "events: " << s.program->events();

    ASSERT_TRUE(s.wait_for(notes, "图片卡：Hana", 60s))
        << s.in_game(notes).dump() << "; page: "
        << s.in_game("document.querySelector('[data-key=\"her-editor\"]')?.innerText.slice(0, 200) ?? null").dump()
        << "; card requests: " << s.program->service().count("POST", "/api/characters/" + std::string(kDevRain) + "/persona/import")
        << "; events: " << s.program->events();
    EXPECT_EQ(s.in_game("document.querySelector('[data-key=\"persona-field-speech\"] textarea')?.value ?? null"),
              "轻声细语，句尾常带“呀”。");
    s.keep_page_shot("her_page_card");
}

}  // namespace
}  // namespace tulv::testing
