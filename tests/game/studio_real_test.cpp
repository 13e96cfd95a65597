// The creation studio in the real program: the ready player (Rain on her
// desktop, pet_stage.h) opens the community page's `mine` tab in the game
// window and takes a new character from draft to published against the
// development service: a draft, a reference photo picked in the real GTK
// open dialog, a look drawn and applied, the persona organized (and its
// notes found again when organizing anew), a voice chosen and one cloned
// from a sound file picked in the dialog, an idle clip, two menu actions
// with one moved, then finished and published. She is then on the square,
// withdrawn from it in her profile she is still hers to choose, and
// choosing her names Rain as the one who sleeps and makes her the
// companion with her entrance. The page is read, typed into
// and clicked through WebKit's inspector; every tab of the studio is kept
// as a picture (TULV_SHOTS_DIR).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "support/chooser_keys.h"
#include "support/dev_service_community.h"
#include "support/dev_service_creations.h"
#include "support/inspected_game.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct StudioStage : PetStage {
    bool start_with_studio() {
        return start([this] {
            add_community_page_endpoints(*program);
            add_creation_endpoints(program->service());
            return inspect_pages(inspector);
        });
    }
    // Picks `file` in the open dialog that clicking `selector` brings up.
    std::string pick_after(const InspectedGame& game, const std::string& selector, const std::filesystem::path& file,
                           const std::string& shot) {
        if (!game.click_when_ready(selector)) return "no " + selector + " to click";
        return pick_in_chooser(desktop, program->pid(), file.string(), shot);
    }

    std::optional<PageInspector> inspector;
    TempDir files;
};

// A file of the player's made by ffmpeg from a generated source.
bool make_file(const std::string& source, const std::filesystem::path& out) {
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i '" + source + "' -frames:v 1 '" + out.string() +
                                "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
bool make_sound(const std::filesystem::path& out) {
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=330:duration=2 '" + out.string() +
                                "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string tab(std::string_view name) { return ".st-tab[data-value=\"" + std::string(name) + "\"]"; }

TEST(StudioReal, ANewCharacterGoesFromDraftToTheSquareAndBecomesTheCompanion) {
    StudioStage s;
    ASSERT_TRUE(s.start_with_studio()) << s.failure;
    ASSERT_GT(s.shown_pet().area(), 0);
    const auto reference = s.files / "reference.jpg";
    const auto voice = s.files / "my-voice.wav";
    ASSERT_TRUE(make_file("gradients=size=320x480:c0=0xd59a8a:c1=0x3a5bd5", reference)) << "ffmpeg failed";
    ASSERT_TRUE(make_sound(voice)) << "ffmpeg failed";

    const InspectedGame game(s, s.inspector);
    const auto opened = s.inspector->evaluate("pet", invoke_script("open_game", json{{"page", "community"}}));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(game.click_when_ready("[data-cm=\"tab\"][value=\"mine\"]", 90s)) << game.text() << s.program->events();

    // A new draft from the list's form.
    ASSERT_TRUE(game.click_when_ready("[data-cm=\"new\"]", 60s)) << game.text();
    ASSERT_TRUE(game.shows("[name=\"create-name\"]")) << game.text();
    ASSERT_TRUE(game.type("[name=\"create-name\"]", "晚星"));
    ASSERT_TRUE(game.click("[data-cm=\"create-style\"][data-value=\"anime\"]"));
    game.keep_page_shot("studio_new");
    ASSERT_TRUE(game.click("[data-cm-form=\"save-new\"] button[type=\"submit\"]"));
    ASSERT_TRUE(game.shows(".st-studio [data-pane=\"look\"]")) << game.text();

    // The look: a reference photo, the words, a sheet drawn and applied.
    ASSERT_EQ(s.pick_after(game, "[data-cm=\"ref-add\"]", reference, "studio_reference_dialog"), "");
    ASSERT_TRUE(game.shows(".st-ref img")) << game.text() << s.program->events();
    ASSERT_TRUE(game.type("[name=\"look-appearance\"]", "银色短发，白色连衣裙"));
    ASSERT_TRUE(game.click_when_ready("[data-cm=\"look-gen\"]")) << game.text();
    ASSERT_TRUE(game.shows(".st-sheet [data-cm=\"apply\"]", 60s)) << game.text();
    ASSERT_TRUE(game.shows(".st-sheet img")) << game.text();
    game.eval("document.querySelector('.st-sheet').scrollIntoView({ block: 'center' })");
    game.keep_page_shot("studio_look");
    ASSERT_TRUE(game.click(".st-sheet [data-cm=\"apply\"]"));

    // The profile tab comes next: the four notes organized into a persona.
    ASSERT_TRUE(game.shows("[data-cm-form=\"organize\"] [name=\"brief-personality\"]")) << game.text();
    // Her picture on the studio's stage: her hub at the service's media
    // host, which this build's page policy keeps out, so the look she was
    // given takes its place instead of a broken picture.
    const std::string stage = "document.querySelector('.st-stage-picture img')";
    EXPECT_TRUE(wait_until([&] { return game.eval(stage + "?.naturalWidth > 0") == true; }, 30s))
        << game.eval(stage + "?.getAttribute('src')");
    ASSERT_TRUE(game.type("[name=\"brief-name\"]", "晚星"));
    ASSERT_TRUE(game.type("[name=\"brief-personality\"]", "安静，喜欢看海"));
    ASSERT_TRUE(game.type("[name=\"brief-speech\"]", "说话轻声细语"));
    ASSERT_TRUE(game.type("[name=\"brief-background\"]", "在海边的小镇长大"));
    ASSERT_TRUE(game.type("[name=\"brief-opening\"]", "你来啦，今天的海很平静。"));
    game.keep_page_shot("studio_profile_notes");
    ASSERT_TRUE(game.click("[data-cm-form=\"organize\"] button[type=\"submit\"]"));
    ASSERT_TRUE(game.shows(".st-preview[data-pane=\"profile\"] blockquote", 60s)) << game.text();
    EXPECT_EQ(game.eval("document.querySelector('.st-preview blockquote').textContent"), "你来啦，今天的海很平静。");
    game.keep_page_shot("studio_profile");
    // Organizing again starts from the notes as they were written.
    ASSERT_TRUE(game.click_when_ready("[data-cm=\"reorganize\"]")) << game.text();
    ASSERT_TRUE(game.shows("[data-cm-form=\"organize\"] [name=\"brief-speech\"]")) << game.text();
    EXPECT_EQ(game.eval("document.querySelector('[name=\"brief-speech\"]').value"), "说话轻声细语");
    ASSERT_TRUE(game.click("[data-cm=\"reorganize-cancel\"]"));

    // The voice: one of the service's, then a clone of the player's file.
    ASSERT_TRUE(game.click(tab("voice")));
    ASSERT_TRUE(game.click_when_ready("[data-cm=\"voice\"][data-voice=\"warm\"]")) << game.text();
    ASSERT_TRUE(game.shows("[data-cm=\"voice\"][data-voice=\"warm\"][aria-pressed=\"true\"]")) << game.text();
    ASSERT_EQ(s.pick_after(game, "[data-cm=\"clone\"]", voice, "studio_voice_dialog"), "");
    ASSERT_TRUE(game.shows("[data-key=\"voice:own\"]", 60s)) << game.text() << s.program->events();
    game.keep_page_shot("studio_voice");

    // An idle clip: asked for, made, and shown.
    ASSERT_TRUE(game.click(tab("idle")));
    ASSERT_TRUE(game.click_when_ready("[data-cm=\"idle-add\"]")) << game.text();
    ASSERT_TRUE(game.shows("[data-cm=\"idle-play\"]", 60s)) << game.text();
    game.keep_page_shot("studio_idle");

    // The actions tab opens once she has an idle; none are needed. Two menu
    // actions made, the second moved to the top: each then has the one move
    // its new place allows.
    ASSERT_TRUE(game.click(tab("actions")));
    for (const char* name : {"挥手", "鞠躬"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(game.click_when_ready("[data-pane=\"actions\"] [data-cm=\"action-open\"]", 60s)) << game.text();
        ASSERT_TRUE(game.shows("[data-cm-form=\"action-add\"] [name=\"action-intent\"]")) << game.text();
        ASSERT_TRUE(game.type("[name=\"action-name\"]", name));
        ASSERT_TRUE(game.type("[name=\"action-intent\"]", "向你打个招呼"));
        ASSERT_TRUE(game.click("[data-cm-form=\"action-add\"] button[type=\"submit\"]"));
        ASSERT_TRUE(game.shows("[data-pane=\"actions\"] [data-cm=\"action-open\"]", 60s)) << game.text();
    }
    const std::string moves =
        "[...document.querySelectorAll('[data-pane=\"actions\"] .st-clip')].map((c) => c.querySelector('.st-clip-name')"
        "?.textContent + ':' + [...c.querySelectorAll('[data-cm=\"action-move\"]')].map((b) => b.disabled ? '-' : b.dataset.to)"
        ".join(''))";
    EXPECT_TRUE(wait_until([&] { return game.eval(moves) == json::array({"挥手:-1", "鞠躬:0-"}); }, 30s)) << game.eval(moves);
    ASSERT_TRUE(game.click_when_ready("[data-cm=\"action-move\"][data-to=\"0\"]")) << game.text();
    EXPECT_TRUE(wait_until([&] { return game.eval(moves) == json::array({"鞠躬:-1", "挥手:0-"}); }, 30s)) << game.eval(moves);
    game.keep_page_shot("studio_actions");

    // Finished, then published.
    ASSERT_TRUE(game.click_when_ready("[data-cm=\"finish\"]", 60s)) << game.text();
    ASSERT_TRUE(game.click_when_ready("[data-cm=\"publish\"]", 60s)) << game.text();
    ASSERT_TRUE(game.shows("[data-cm=\"withdraw\"]", 60s)) << game.text();
    game.keep_page_shot("studio_published");
    const json published = dev_published_creations(s.program->service().store());
    ASSERT_EQ(published.size(), 1u);
    const std::string id = published[0]["id"].get<std::string>();
    EXPECT_EQ(published[0]["name"], "晚星");
    EXPECT_EQ(published[0]["firstMes"], "你来啦，今天的海很平静。");
    // The files picked in the dialogs reached the service whole.
    const json kept = dev_creation(s.program->service().store(), id);
    ASSERT_EQ(kept["references"].size(), 1u);
    EXPECT_EQ(kept["referenceBytes"][kept["references"][0].get<std::string>()], std::filesystem::file_size(reference));
    EXPECT_EQ(kept["clonedFrom"], (json{{"type", "audio/wav"}, {"bytes", std::filesystem::file_size(voice)}}));

    // On the square, newest first; her profile, and the choose sheet of a
    // first meeting.
    ASSERT_TRUE(game.click("[data-cm=\"tab\"][value=\"plaza\"]"));
    const std::string card = "[data-cm=\"view\"][data-character=\"" + id + "\"]";
    ASSERT_TRUE(game.shows(card, 60s)) << game.text();
    EXPECT_EQ(game.eval("document.querySelector('[data-cm=\"view\"]').dataset.character"), id);
    game.keep_page_shot("studio_on_square");
    // Withdrawn from the square in her profile, she stays hers to choose.
    ASSERT_TRUE(game.click(card));
    ASSERT_TRUE(game.click_when_ready(".cm-listing [data-cm=\"withdraw\"]")) << game.text();
    ASSERT_TRUE(game.shows(".cm-listing [data-cm=\"publish\"]")) << game.text();
    EXPECT_EQ(game.eval("document.body.innerText.includes('角色加载失败')"), false) << game.text();
    EXPECT_EQ(game.eval("document.querySelector('.cm-first')?.textContent"), "你来啦，今天的海很平静。");
    EXPECT_EQ(dev_creation(s.program->service().store(), id)["listed"], false);
    game.keep_page_shot("studio_square_profile");
    ASSERT_TRUE(game.click_when_ready(".cm-profile [data-cm=\"pick\"]")) << game.text();
    ASSERT_TRUE(game.shows(".cm-choose input[name=\"choose-name\"]")) << game.text();
    game.keep_page_shot("studio_square_choose");
    // Rain, on the desktop now, is named as the one who sleeps.
    const json note = game.eval("document.querySelector('.cm-choose .cm-note')?.textContent ?? null");
    EXPECT_TRUE(note.is_string() && note.get<std::string>().starts_with("小雨会先睡去（") &&
                note.get<std::string>().ends_with("晚星随后来到桌面。"))
        << note.dump();
    const auto shown_before = s.program->logged("player", "character_shown").size();
    ASSERT_TRUE(game.click(".cm-choose button[type=\"submit\"]"));

    // She is the companion: the service holds the choice, her entrance runs
    // and the pet shows her.
    EXPECT_TRUE(wait_until([&] { return s.program->characters().chosen(s.program->player()) == id; }, 30s))
        << game.text() << s.program->events();
    EXPECT_TRUE(wait_until([&] { return !entrance_lines(*s.program, "entrance_opened").empty(); }, 60s))
        << s.program->events();
    EXPECT_TRUE(wait_until([&] { return s.program->logged("player", "character_shown").size() > shown_before; }, 90s))
        << s.program->events();
    for (const auto* event : {"entrance_failed", "entrance_not_ready"})
        EXPECT_TRUE(entrance_lines(*s.program, event).empty()) << event << "; " << s.program->events();
}

}  // namespace
}  // namespace tulv::testing
