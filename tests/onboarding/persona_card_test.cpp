// The persona commands of the game window end to end: the command router's
// window rule, the id check, the scripted file dialog, real card files on
// disk (a PNG picture card, a JSON card, an empty file, one byte over the
// limit, a pipe) and the development service's card import over real
// sockets.
#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "onboarding/persona_card.h"
#include "support/dev_service.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_onboarding.h"
#include "support/dev_service_persona.h"
#include "support/in_process_app.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;
using onboarding::kCardByteLimit;

const std::string kRain(kDevRain);

std::string be32(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string chunk(const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    return be32(std::uint32_t(data.size())) + typed + be32(std::uint32_t(crc));
}

// A one-pixel picture card carrying `text` in a tEXt chunk.
std::string png_card(const std::string& text) {
    const std::string header = be32(1) + be32(1) + std::string("\x08\x06\x00\x00\x00", 5);
    const std::string row("\x00\xff\x80\x40\xff", 5);
    uLongf size = compressBound(uLong(row.size()));
    std::string packed(size, '\0');
    ::compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(row.data()),
               uLong(row.size()));
    packed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("tEXt", "chara" + std::string(1, '\0') + text) + chunk("IDAT", packed) + chunk("IEND", "");
}

struct PersonaCards : SignedInWithCharacters {
    void add_endpoints(DevService& service) override {
        onboarding = std::make_unique<DevOnboarding>(add_onboarding_endpoints(service));
        add_persona_endpoints(service);
    }
    void SetUp() override {
        SignedInWithCharacters::SetUp();
        if (HasFatalFailure()) return;
        for (const char* label : {"game", "onboarding"}) ASSERT_TRUE(program->shell.create_window(named_window(label)));
    }
    std::string invoke(std::string command, json args, std::string label = "game") {
        return program->invoke(std::move(label), std::move(command), std::move(args));
    }
    std::size_t imports() const {
        std::size_t n = 0;
        for (const auto& r : service->requests()) n += r.path.ends_with("/persona/import");
        return n;
    }
    std::size_t dialogs() const { return program->shell.file_dialogs.size(); }
    std::unique_ptr<DevOnboarding> onboarding;
    TempDir cards;
};

TEST_F(PersonaCards, TheWindowIsCheckedBeforeTheIdAndBothBeforeTheDialog) {
    struct Case {
        const char* command;
        const char* label;
        std::string character;
        std::string want;
    };
    std::string upper = kRain;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const Case cases[] = {
        {"persona", "onboarding", kRain, "error 这个窗口不能调用。"},
        {"import_persona_card", "onboarding", kRain, "error 这个窗口不能调用。"},
        {"import_persona_card", "onboarding", "not-an-id", "error 这个窗口不能调用。"},
        {"import_persona_card", "pet", kRain, "error 这个窗口不能调用。"},
        {"import_persona_card", "game", upper, "error 人物 ID 无效。"},
        {"import_persona_card", "game", " " + kRain, "error 人物 ID 无效。"},
        {"persona", "game", upper, "error 人物 ID 无效。"},
    };
    program->shell.file_answer = std::vector<std::string>{(cards.path() / "never.png").string()};
    const auto requests_before = service->requests().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.label + " " + c.character);
        EXPECT_EQ(invoke(c.command, {{"character", c.character}}, c.label), c.want);
    }
    EXPECT_EQ(dialogs(), 0u);
    EXPECT_EQ(service->requests().size(), requests_before);
    // Saving stays open to the onboarding window, and the game window reads
    // back what was saved.
    EXPECT_EQ(invoke("persona", {{"character", kRain}}), "ok null");
    const json saved{{"talkStyle", "playful"}, {"bond", "friend"}};
    EXPECT_EQ(invoke("save_persona", {{"character", kRain}, {"persona", saved}}, "onboarding"), "ok null");
    EXPECT_EQ(invoke("persona", {{"character", kRain}}), "ok " + saved.dump());
    service->script("GET", "/api/characters/" + kRain + "/persona", DevReply::error(404, "character_not_found"));
    EXPECT_EQ(invoke("persona", {{"character", kRain}}), "error character_not_found");
}

TEST_F(PersonaCards, ACardIsSentByItsSizeAloneAndTheServiceJudgesIt) {
    const auto at = [&](const char* name) { return cards.path() / name; };
    write_file(at("Hana.PNG"), png_card("花，喜欢下雨天"));
    write_file(at("hana.json"), R"({"name":"Hana","description":"喜欢下雨天"})");
    write_file(at("empty.png"), "");
    write_file(at("over.png"), std::string(kCardByteLimit + 1, 'x'));
    // Exactly the limit: sent, and judged by the service (no card; a card
    // this size would only make the service's parse slow).
    write_file(at("whole.png"), std::string(kCardByteLimit, 'x'));
    write_file(at("notes.png"), "only words, no picture");
    // A name that is no UTF-8 travels as the page could show it.
    write_file(at("bad\xff.json"), R"({"name":"Bad"})");
    // A pipe nobody writes to: opened, its read would wait for ever.
    ASSERT_EQ(::mkfifo(at("pipe.png").c_str(), 0600), 0);

    struct Case {
        const char* file;  // none: the dialog is cancelled
        std::string want;
        bool sent;
    };
    const auto draft = [](std::string name, const char* speech, std::string notes) {
        return "ok " + json{{"name", std::move(name)},
                            {"truncated", json::array()},
                            {"custom",
                             {{"speech", speech},
                              {"examples", json::array({{{"user", "早"}, {"her", "早呀"}}})},
                              {"notes", std::move(notes)}}}}
                           .dump();
    };
    const Case cases[] = {
        {"Hana.PNG", draft("Hana.PNG", "轻声细语，句尾常带“呀”。", "图片卡：花，喜欢下雨天"), true},
        {"hana.json", draft("hana.json", "说话干脆利落。", "JSON 卡：Hana"), true},
        {"whole.png", "error unknown_card", true},
        {"bad\xff.json", draft("bad\uFFFD.json", "说话干脆利落。", "JSON 卡：Bad"), true},
        {"notes.png", "error unknown_card", true},
        {"empty.png", "error unknown_card", false},
        {"over.png", "error unknown_card", false},
        {"pipe.png", "error unknown_card", false},
        {"gone.png", "error 无法读取所选文件。", false},
        {nullptr, "ok null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "cancelled");
        program->shell.file_dialogs.clear();
        if (c.file)
            program->shell.file_answer = std::vector<std::string>{at(c.file).string()};
        else
            program->shell.file_answer.reset();
        const auto before = imports();
        EXPECT_EQ(invoke("import_persona_card", {{"character", kRain}}), c.want);
        EXPECT_EQ(imports() - before, c.sent ? 1u : 0u);
        ASSERT_EQ(dialogs(), 1u);
        EXPECT_EQ(program->shell.file_dialogs[0].kind, os::FileDialogKind::open_one);
        EXPECT_EQ(program->shell.file_dialogs[0].filters,
                  (std::vector<os::FileFilter>{{"PNG / JSON", {"png", "json"}}}));
    }
    // A draft is no save.
    EXPECT_EQ(onboarding->persona(kRain), std::nullopt);
}

}  // namespace
}  // namespace tulv::testing
