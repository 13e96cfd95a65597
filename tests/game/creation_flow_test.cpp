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
    EXPECT_EQ(answer("creations", json::object()).size(), 1u);

    // The hub picture: working, then ready for judgement at the next read.
    EXPECT_EQ(answer("creation_step", {{"creation", id}, {"step", "hub"}, {"requestId", request()}})["steps"]["hub"],
              "working");
    EXPECT_EQ(refusal("creation_finish", {{"creation", id}}), "error hub_not_done");
    EXPECT_EQ(answer("creation", {{"creation", id}})["steps"]["hub"], "review");
    const std::string hub = answer("creation_image", {{"creation", id}, {"kind", "hub"}}).get<std::string>();
    EXPECT_TRUE(hub.find("/object/") != std::string::npos) << hub;
    EXPECT_EQ(answer("creation_judge", {{"creation", id}, {"accept", true}})["steps"]["hub"], "done");

    // Looks, persona, voice, idles and an action.
    const json looks = answer("creation_sheet", {{"creation", id}, {"requestId", request()}, {"style", "soft"}});
    const std::string sheet = looks["sheets"][0].get<std::string>();
    EXPECT_EQ(answer("creation_apply_sheet", {{"creation", id}, {"sheet", sheet}})["appliedSheet"], sheet);
    EXPECT_TRUE(answer("creation_image", {{"creation", id}, {"kind", "look"}, {"sheet", sheet}, {"cutout", true}})
                    .is_string());
    const json persona = answer("creation_organize", {{"creation", id},
                                                      {"personality", "安静"},
                                                      {"speech", "轻声"},
                                                      {"background", "海边"},
                                                      {"opening", "你好"}});
    EXPECT_EQ(persona["opening"], "你好");
    EXPECT_EQ(answer("creation_voice", {{"creation", id}, {"voice", "warm"}})["voice"], "warm");
    answer("creation_step", {{"creation", id}, {"step", "idle"}, {"requestId", request()}});
    const json idles = answer("creation", {{"creation", id}})["idles"];
    ASSERT_EQ(idles.size(), 2u);
    const std::string clip = answer("creation_idle_media", {{"creation", id}, {"candidate", idles[0]}}).get<std::string>();
    EXPECT_EQ(answer("creation_idle_media", {{"creation", id}, {"candidate", idles[0]}}), clip);
    EXPECT_EQ(answer("creation_idle_remove", {{"creation", id}, {"candidate", idles[1]}})["idles"].size(), 1u);

    const auto file = root.path() / "wave.mp4";
    std::ofstream(file, std::ios::binary) << std::string(4096, 'm');
    program->shell.file_answer = std::vector<std::string>{file.string()};
    const json upload = answer("creation_action_upload", {{"creation", id}, {"kind", "video"}, {"maxMb", 50}});
    EXPECT_EQ(upload["filename"], "wave.mp4");
    const json action = answer("creation_action_add", {{"creation", id},
                                                       {"body", {{"requestId", request()}, {"fileId", upload["fileId"]},
                                                                 {"name", "挥手"}}}});
    EXPECT_TRUE(answer("creation_action_media", {{"creation", id}, {"action", action["id"]}}).is_string());

    // Listed only once finished; then it is on the square.
    EXPECT_EQ(refusal("creation_listing", {{"creation", id}, {"listed", true}}), "error creation_not_finished");
    EXPECT_EQ(dev_published_creations(service->store()).size(), 0u);
    answer("creation_finish", {{"creation", id}});
    answer("creation_listing", {{"creation", id}, {"listed", true}});
    const json square = dev_published_creations(service->store());
    ASSERT_EQ(square.size(), 1u);
    EXPECT_EQ(square[0]["id"], id);
    EXPECT_EQ(square[0]["name"], "晚星");
    EXPECT_EQ(square[0]["voice"], "warm");

    // An edit against an old revision is refused; deleting answers null.
    EXPECT_EQ(refusal("creation_edit", {{"creation", id}, {"update", {{"expectedRevision", 0}, {"name", "x"}}}}),
              "error revision_conflict");
    EXPECT_EQ(answer("creation_delete", {{"creation", id}}), json(nullptr));
    EXPECT_EQ(dev_published_creations(service->store()).size(), 0u);
}

}  // namespace
}  // namespace tulv::testing
