// The game window's memory page in the real program: the ready player's
// character (Rain) signed in on a desktop of her own (pet_stage.h), the game
// window opened on the `memory` page, which is read and clicked through
// WebKit's inspector. Her memories come from the development service; one
// added, one rewritten and one forgotten there are still so after the
// program and the service both start again. The diary shows today's month
// and entries, plays the day's film in the film window, and saves the
// diary page through GTK's own save dialog (no portal runs here) as a PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/chooser_keys.h"
#include "support/dev_service_account.h"
#include "support/dev_service_companion.h"
#include "support/dev_service_diary.h"
#include "support/dev_service_films.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kRainId(kDevRain);
const std::string kFilm(kDevMomentId);

// The page's endpoints and the game progress it needs to draw, added again
// after each start of the service: a new one has the base endpoints alone.
DevDiary add_memory_page_endpoints(PetProgram& program) {
    auto diary = add_diary_endpoints(program.service());
    add_film_endpoints(program.service());
    const DevAccounts& accounts = program.accounts();
    DevCompanionOptions companion;
    companion.account_of = [&accounts](std::string_view token) { return accounts.account_of_token(token); };
    add_companion_endpoints(program.service(), std::move(companion));
    return diary;
}

struct MemoryStage : PetStage {
    bool start_on_page() {
        return start([this] {
            diary.emplace(add_memory_page_endpoints(*program));
            const json film{{"id", "0190a5b2c3d47f01a123456789abcdef"},
                            {"kind", "film"},
                            {"status", "ready"},
                            {"title", "雨后的街"},
                            {"media", {{"videoUrl", "/api/films/" + kFilm + "/video"}, {"coverUrl", "/api/films/" + kFilm + "/cover"}}},
                            {"payload", {{"seconds", 3}, {"city", "杭州"}}}};
            const json page{{"id", "0190a5b2c3d47f02a123456789abcdef"}, {"kind", "diary"}, {"body", "今天一起听了雨。\n晚上很安静。"}};
            // The diary is the account's own: the account is made here,
            // before its program signs it in.
            (void)program->accounts().open_session(kDevReadyPlayer);
            account = program->player();
            diary->set_day(account, kRainId, dev_today(program->service()), {{"mood", "calm"}, {"entries", json::array({film, page})}});
            kept_memory = diary->add_memory(account, kRainId, "user", "喜欢下雨天")["id"];
            gone_memory = diary->add_memory(account, kRainId, "relationship", "第一次一起散步")["id"];
            return inspect_pages(inspector);
        });
    }

    json in_game(const std::string& expression) { return inspector->value_or_failure("game", expression); }
    bool wait_for(const std::string& expression, const json& expected, std::chrono::seconds limit = 30s) {
        return wait_until([&] { return in_game(expression) == expected; }, limit);
    }
    bool click(const std::string& selector) { return inspector->click("game", selector); }
    // Types into the open note sheet and saves it.
    bool write_note(const std::string& text) {
        return in_game("(() => { const t = document.querySelector('.mm-note textarea'); if (!t) return false;"
                       " t.value = " + json(text).dump() + "; t.dispatchEvent(new Event('input', { bubbles: true }));"
                       " t.form.requestSubmit(); return true; })()") == true;
    }

    void open_page() {
        const auto opened = inspector->evaluate("pet", invoke_script("open_game", json{{"page", "memory"}}));
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(wait_for("!!document.querySelector('[data-key=\"memory-calendar\"] .dc-entries [data-entry]')", true, 90s))
            << "no diary on the page: " << in_game("document.body.innerText.slice(0, 300)").dump()
            << "; events: " << program->events();
    }
    void open_about() {
        ASSERT_TRUE(click("[data-action=\"tab-about\"]"));
        ASSERT_TRUE(wait_for("!!document.querySelector('[data-key=\"memory-overview\"]')", true));
    }
    // The texts of the memories the page shows in an arc, newest first.
    json arc_texts(const std::string& subject) {
        return in_game("[...document.querySelectorAll('.mm-drawer[data-subject=\"" + subject +
                       "\"] p')].map((p) => p.textContent)");
    }
    json kept_texts() {
        json texts = json::array();
        const json kept = diary->kept(account, kRainId);
        for (const auto& m : kept["memories"]) texts.push_back(m["text"]);
        return texts;
    }
    // The window once the page painted what it holds now (a grab taken at
    // once may show the frame before the last change).
    void keep_page_shot(const std::string& name) {
        in_game("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))");
        if (const auto box = window_box("Tulv")) keep_shot(desktop.grab(*box), name);
    }

    std::optional<PageInspector> inspector;
    std::optional<DevDiary> diary;
    std::string account;
    std::string kept_memory;
    std::string gone_memory;
};

TEST(MemoryPageReal, MemoriesAddedRewrittenAndForgottenSurviveRestartsOfTheProgramAndTheService) {
    MemoryStage s;
    ASSERT_TRUE(s.start_on_page()) << s.failure;
    ASSERT_GT(s.shown_pet().area(), 0);
    ASSERT_NO_FATAL_FAILURE(s.open_page());
    ASSERT_NO_FATAL_FAILURE(s.open_about());
    ASSERT_TRUE(s.wait_for("document.querySelectorAll('.mm-drawer p').length", 2)) << s.arc_texts("user").dump();
    EXPECT_EQ(s.arc_texts("user"), json::array({"喜欢下雨天"}));
    s.keep_page_shot("memory_about");

    // Added from the overview's own pill: about the player.
    ASSERT_TRUE(s.click(".mm-top [data-action=\"add\"]"));
    ASSERT_TRUE(s.wait_for("!!document.querySelector('.mm-note textarea')", true));
    ASSERT_TRUE(s.write_note("  总是熬夜写代码 "));
    ASSERT_TRUE(wait_until([&] { return s.kept_texts().size() == 3; }, 30s)) << s.program->events();
    EXPECT_EQ(s.kept_texts(), json::array({"喜欢下雨天", "第一次一起散步", "总是熬夜写代码"}));
    ASSERT_TRUE(s.wait_for("document.querySelectorAll('.mm-drawer[data-subject=\"user\"] p').length", 2));

    // Rewritten in the player's arc while editing.
    ASSERT_TRUE(s.click(".mm-drawer[data-subject=\"user\"]"));
    ASSERT_TRUE(s.wait_for("!!document.querySelector('[data-key=\"memory-arc-user\"]')", true));
    ASSERT_TRUE(s.click("[data-action=\"edit\"]"));
    ASSERT_TRUE(s.click("[data-memory=\"" + s.kept_memory + "\"] [data-action=\"revise\"]"));
    ASSERT_TRUE(s.wait_for("document.querySelector('.mm-note textarea')?.value ?? null", "喜欢下雨天"));
    ASSERT_TRUE(s.write_note("喜欢雷雨天"));
    ASSERT_TRUE(wait_until([&] { return s.kept_texts()[0] == "喜欢雷雨天"; }, 30s)) << s.kept_texts().dump();

    // Forgotten from the relationship arc.
    ASSERT_TRUE(s.click("[data-action=\"arc-back\"]"));
    ASSERT_TRUE(s.click(".mm-drawer[data-subject=\"relationship\"]"));
    ASSERT_TRUE(s.click("[data-action=\"edit\"]"));
    ASSERT_TRUE(s.click("[data-memory=\"" + s.gone_memory + "\"] [data-action=\"forget\"]"));
    ASSERT_TRUE(wait_until([&] { return s.kept_texts().size() == 2; }, 30s)) << s.kept_texts().dump();

    // Both stopped and started again.
    EXPECT_EQ(s.program->stop(), 0);
    const auto restarted = s.program->restart_service();
    ASSERT_TRUE(restarted) << restarted.error();
    s.diary.emplace(add_memory_page_endpoints(*s.program));
    ASSERT_EQ(inspect_pages(s.inspector), "");
    const auto started = s.program->start();
    ASSERT_TRUE(started) << started.error();
    ASSERT_GT(s.shown_pet().area(), 0);
    ASSERT_NO_FATAL_FAILURE(s.open_page());
    ASSERT_NO_FATAL_FAILURE(s.open_about());
    ASSERT_TRUE(s.wait_for("document.querySelectorAll('.mm-drawer p').length", 2));
    EXPECT_EQ(s.arc_texts("user"), json::array({"总是熬夜写代码", "喜欢雷雨天"}));
    EXPECT_EQ(s.arc_texts("relationship"), json::array());
    s.keep_page_shot("memory_about_after_restarts");
}

TEST(MemoryPageReal, TheDiaryPlaysTheDaysFilmAndSavesItsPageThroughTheSaveDialog) {
    MemoryStage s;
    ASSERT_TRUE(s.start_on_page()) << s.failure;
    ASSERT_GT(s.shown_pet().area(), 0);
    ASSERT_NO_FATAL_FAILURE(s.open_page());
    const std::string today = dev_today(s.program->service());
    EXPECT_EQ(s.in_game("document.querySelector('.dc-canvas h2')?.dataset.day ?? null"), today);
    EXPECT_EQ(s.in_game("document.querySelector('.dc-strip .is-selected')?.dataset.day ?? null"), today);
    s.keep_page_shot("memory_diary");
    // The month sheet: today's cell keeps the colour of its mood.
    ASSERT_TRUE(s.click(".mm-top [data-action=\"cal-sheet-toggle\"]"));
    ASSERT_TRUE(s.wait_for("!!document.querySelector('.dc-sheet')", true));
    EXPECT_EQ(s.in_game("(() => { const c = document.querySelector('.dc-sheet [data-day=\"" + today +
                        "\"]'); return !!c && c.classList.contains('has-record')"
                        " && !getComputedStyle(c).backgroundColor.startsWith('rgba(255, 255, 255'); })()"),
              true);
    s.keep_page_shot("memory_diary_sheet");
    ASSERT_TRUE(s.click(".dc-sheet [data-action=\"cal-sheet-toggle\"]"));
    ASSERT_TRUE(s.wait_for("!document.querySelector('.dc-sheet')", true));

    ASSERT_TRUE(s.click(".dc-film [data-action=\"cal-film\"]"));
    EXPECT_TRUE(s.program->wait_logged("player", "film_playing", 60s)) << s.program->events();
    EXPECT_GE(s.program->service().count("GET", "/api/films/" + kFilm + "/video"), 1u);

    // GTK's save dialog comes named after the program; its name field holds
    // the suggested name and takes a whole path typed over it.
    TempDir folder;
    const auto saved = folder.path() / "rain-day.png";
    ASSERT_TRUE(s.click("[data-action=\"cal-image\"]"));
    ASSERT_EQ(name_in_save_dialog(s.desktop, s.program->pid(), saved.string(), "memory_save_dialog"), "")
        << "events: " << s.program->events();
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(saved); }, 60s)) << s.program->events();
    ASSERT_TRUE(s.wait_for("!!document.querySelector('.dc-journal [data-action=\"cal-image\"]:not([disabled])')", true));

    // ImageMagick reads it as the page drawn: 1,080 pixels wide, as tall as
    // its two lines need.
    const std::string command = "identify -format '%m %w %h' '" + saved.string() + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ASSERT_EQ(::pclose(pipe), 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), "PNG 1080 554");
    std::filesystem::copy_file(saved, std::filesystem::temp_directory_path() / "memory-saved-page.png",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace tulv::testing
