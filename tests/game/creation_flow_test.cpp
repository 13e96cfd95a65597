// A creation taken from draft to published through the studio's commands
// against the development service's creation area, the way the studio's
// pages call them: the service's replies are read as the pages read them.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "support/dev_service.h"
#include "support/dev_service_creations.h"
#include "support/in_process_app.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

struct CreationFlow : SignedInWithCharacters {
    void add_endpoints(DevService& s) override { add_creation_endpoints(s); }
    void SetUp() override {
        SignedInWithCharacters::SetUp();
        ASSERT_TRUE(program->shell.create_window(named_window("game")));
    }
    json answer(std::string command, json args) {
        const std::string out = program->invoke("game", std::move(command), std::move(args));
        EXPECT_TRUE(out.starts_with("ok ")) << out;
        return out.starts_with("ok ") ? json::parse(out.substr(3)) : json(out);
    }
    std::string refusal(std::string command, json args) {
        return program->invoke("game", std::move(command), std::move(args));
    }
    static json request() { return new_uuid_v7_hex(); }
};

TEST_F(CreationFlow, ADraftBecomesAPublishedCharacterOnTheSquare) {
    const json draft = {{"name", "晚星"}, {"gender", "female"}, {"age", 24}, {"rating", 1},
                        {"description", ""}, {"locale", "zh-CN"}};
    const json made = answer("creation_save", {{"draft", draft}});
    const std::string id = made["id"].get<std::string>();
    ASSERT_TRUE(is_uuid_v7_hex(id));
    EXPECT_EQ(made["registered"], false);
    EXPECT_EQ(answer("creations", json::object()).size(), 1u);
    EXPECT_EQ(refusal("creation_finish", {{"creation", id}}), "error hub_not_done");

    // A look sheet is drawn ("generating" until the next read) and applied:
    // the character is registered with her hub, and her profile waits for
    // the persona.
    const json drawing = answer("creation_sheet", {{"creation", id}, {"requestId", request()}, {"appearance", "银发"},
                                                   {"style", "anime"}, {"framing", "half"}});
    ASSERT_EQ(drawing["sheets"].size(), 1u);
    EXPECT_EQ(drawing["sheets"][0]["status"], "generating");
    const std::string sheet = drawing["sheets"][0]["id"].get<std::string>();
    EXPECT_EQ(refusal("creation_apply_sheet", {{"creation", id}, {"sheet", sheet}}), "error sheet_not_found");
    EXPECT_EQ(answer("creation", {{"creation", id}})["sheets"][0]["status"], "ready");
    const json applied = answer("creation_apply_sheet", {{"creation", id}, {"sheet", sheet}});
    EXPECT_EQ(applied["registered"], true);
    EXPECT_EQ(applied["hasHub"], true);
    EXPECT_EQ(applied["masterDraftId"], sheet);
    EXPECT_EQ(applied["sheets"][0]["chosen"], true);
    EXPECT_EQ(applied["profile"]["persona"], "");
    EXPECT_TRUE(answer("creation_image", {{"creation", id}, {"kind", "look"}, {"sheet", sheet}, {"cutout", true}})
                    .is_string());
    const std::string hub = answer("creation_image", {{"creation", id}, {"kind", "hub"}}).get<std::string>();
    EXPECT_TRUE(hub.find("/object/") != std::string::npos) << hub;

    // The persona, organized from the four notes, comes back as the record.
    const json organized = answer("creation_organize", {{"creation", id},
                                                        {"personality", "安静"},
                                                        {"speech", "轻声"},
                                                        {"background", "海边"},
                                                        {"opening", "你好"}});
    EXPECT_EQ(organized["profile"]["card"]["data"]["first_mes"], "你好");
    EXPECT_EQ(organized["profile"]["baseOutfit"], "银发");
    EXPECT_EQ(refusal("creation_voice", {{"creation", id}, {"voice", "nobody"}}), "error creation_unknown_voice");
    EXPECT_EQ(answer("creation_voice", {{"creation", id}, {"voice", "warm"}})["voiceChoice"], "warm");
    EXPECT_EQ(refusal("creation_finish", {{"creation", id}}), "error character_idle_required");

    // Idles: pending, one at a time, made at the next read; the last one
    // cannot go.
    EXPECT_EQ(answer("creation_step", {{"creation", id}, {"step", "idle"}, {"requestId", request()}, {"mode", "posed"}})
                  ["pendingIdles"][0]["kind"],
              "posed");
    EXPECT_EQ(refusal("creation_step", {{"creation", id}, {"step", "idle"}, {"requestId", request()}, {"mode", "random"}}),
              "error creation_busy");
    EXPECT_EQ(answer("creation", {{"creation", id}})["idles"].size(), 1u);
    answer("creation_step", {{"creation", id}, {"step", "idle"}, {"requestId", request()}, {"mode", "random"}});
    const json idles = answer("creation", {{"creation", id}})["idles"];
    ASSERT_EQ(idles.size(), 2u);
    const json first = idles[0]["candidateId"], second = idles[1]["candidateId"];
    const std::string clip = answer("creation_idle_media", {{"creation", id}, {"candidate", first}}).get<std::string>();
    EXPECT_EQ(answer("creation_idle_media", {{"creation", id}, {"candidate", first}}), clip);
    answer("creation_idle_remove", {{"creation", id}, {"candidate", second}});
    EXPECT_EQ(refusal("creation_idle_remove", {{"creation", id}, {"candidate", first}}), "error creation_idle_last");

    const auto file = root.path() / "wave.mp4";
    std::ofstream(file, std::ios::binary) << std::string(4096, 'm');
    program->shell.file_answer = std::vector<std::string>{file.string()};
    const json upload = answer("creation_action_upload", {{"creation", id}, {"kind", "video"}, {"maxMb", 50}});
    EXPECT_EQ(upload["filename"], "wave.mp4");
    const json added = answer("creation_action_add", {{"creation", id},
                                                      {"body", {{"requestId", request()}, {"name", "挥手"},
                                                                {"upload", {{"fileId", upload["fileId"]}, {"filename", "wave.mp4"}}}}}});
    ASSERT_EQ(added["actions"].size(), 1u);
    EXPECT_EQ(added["actions"][0]["state"], "working");
    EXPECT_EQ(answer("creation_actions", {{"creation", id}})["actions"][0]["state"], "done");
    EXPECT_TRUE(answer("creation_action_media", {{"creation", id}, {"action", added["actions"][0]["id"]}}).is_string());

    // Listed only once finished, which publishes; then it is on the square.
    EXPECT_EQ(refusal("creation_listing", {{"creation", id}, {"listed", true}}), "error creation_not_published");
    EXPECT_EQ(dev_published_creations(service->store()).size(), 0u);
    EXPECT_EQ(answer("creation", {{"creation", id}})["ready"], true);
    // Only a published creation can be played: it has a manifest from then on.
    EXPECT_FALSE(dev_creation_manifest(service->store(), id, "media").has_value());
    EXPECT_EQ(answer("creation_finish", {{"creation", id}})["published"], true);
    const auto manifest = dev_creation_manifest(service->store(), id, "media");
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ((*manifest)["characterId"], id);
    EXPECT_EQ((*manifest)["framings"][0]["idles"].size(), 1u);
    EXPECT_EQ(dev_published_creations(service->store()).size(), 0u);
    answer("creation_listing", {{"creation", id}, {"listed", true}});
    const json square = dev_published_creations(service->store());
    ASSERT_EQ(square.size(), 1u);
    EXPECT_EQ(square[0]["id"], id);
    EXPECT_EQ(square[0]["name"], "晚星");
    EXPECT_EQ(square[0]["voice"], "warm");
    EXPECT_EQ(square[0]["firstMes"], "你好");

    // An edit against an old revision is refused; deleting answers null.
    EXPECT_EQ(refusal("creation_edit", {{"creation", id}, {"update", {{"expectedRevision", 0}, {"name", "x"}}}}),
              "error revision_conflict");
    EXPECT_EQ(answer("creation_delete", {{"creation", id}}), json(nullptr));
    EXPECT_EQ(dev_published_creations(service->store()).size(), 0u);
}

}  // namespace
}  // namespace tulv::testing
