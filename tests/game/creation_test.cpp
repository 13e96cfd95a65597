// The creation studio's commands end to end inside one test process: the
// command router with its window rules, the real HTTP client over real
// sockets to the development service, whose creation paths here echo what
// they receive, and the fake shell's windows and file dialogs.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "game/creation_upload.h"
#include "support/dev_service.h"
#include "support/in_process_app.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kCreation = "0190a1b2c3d47e5f8a0b1c2d3e4f5a6b";
constexpr std::string_view kRequest = "0190a1b2c3d47e5f9a0b1c2d3e4f5a6c";
constexpr std::string_view kOther = "0190a1b2c3d47e5fa a0b1c2d3e4f5a6";  // a blank inside
constexpr std::string_view kUpper = "0190A1B2C3D47E5F8A0B1C2D3E4F5A6B";
constexpr std::string_view kHyphened = "0190a1b2-c3d4-7e5f-8a0b-1c2d3e4f5a6b";
constexpr std::string_view kVersion4 = "0190a1b2c3d44e5f8a0b1c2d3e4f5a6b";

// What the service saw of a request: method, path with query, content type
// (or "-") and body (its size alone when it is long).
DevReply echo(const DevRequest& request) {
    const auto* type = request.header("content-type");
    const std::string body =
        request.body.size() > 200 ? "<" + std::to_string(request.body.size()) + " bytes>" : request.body;
    return DevReply::json(200, json{{"seen", request.method + " " + request.target + " " + (type ? *type : "-") + " " +
                                                 body}});
}

struct Studio : SignedInWithCharacters {
    void add_endpoints(DevService& s) override {
        s.route("GET", "/api/creations*", echo);
        s.route("POST", "/api/creations*", echo);
        s.route("GET", "/api/creations/*/hub", [](const DevRequest&) { return DevReply::text(200, "hub-picture"); });
        s.route("GET", "/api/creations/*/looks/*/image",
                [](const DevRequest& r) { return DevReply::text(200, "sheet-picture " + r.query); });
        s.route("GET", "/api/creations/*/references/*", [](const DevRequest&) { return DevReply::text(200, "photo"); });
        s.route("POST", "/api/creations/*/action-uploads/*", [](const DevRequest& r) {
            return DevReply::json(201, json{{"fileId", "f1"}, {"size", r.body.size()}});
        });
    }
    void SetUp() override {
        SignedInWithCharacters::SetUp();
        ASSERT_TRUE(program->shell.create_window(named_window("game")));
    }

    // "sent <what the service saw>" for an echoed answer, the answer as it
    // came otherwise.
    std::string run(std::string label, std::string command, json args) {
        const std::string out = program->invoke(std::move(label), std::move(command), std::move(args));
        if (!out.starts_with("ok ")) return out;
        const json value = json::parse(out.substr(3));
        if (value.is_object() && value.contains("seen")) return "sent " + value["seen"].get<std::string>();
        return out;
    }
    std::string file(std::string name, std::size_t size) {
        const auto path = root.path() / name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'p');
        return path.string();
    }
};

TEST_F(Studio, ChecksRunWindowFirstThenEachCommandsOwnOrder) {
    const std::string c(kCreation), r(kRequest), root = "/api/creations/" + c;
    struct Case {
        std::string label;
        std::string command;
        json args;
        std::string want;
    };
    const Case cases[] = {
        {"pet", "creation_step", {{"creation", "x"}, {"step", "Hub"}, {"requestId", "x"}}, "error 这个窗口不能调用。"},
        {"game", "creation_step", {{"creation", "x"}, {"step", "idle"}, {"requestId", "abc"}}, "error 人物 ID 无效。"},
        {"game", "creation_step", {{"creation", c}, {"step", "idle"}, {"requestId", "abc"}}, "error 请求 ID 无效。"},
        {"game", "creation_step", {{"creation", "x"}, {"step", " hub"}, {"requestId", r}}, "error 制作步骤无效。"},
        {"game", "creation_step", {{"creation", c}, {"step", "hub"}, {"requestId", r}, {"mode", ""}},
         "sent POST " + root + "/steps/hub application/json {\"requestId\":\"" + r + "\"}"},
        {"game", "creation_step", {{"creation", c}, {"step", "idle"}, {"requestId", r}, {"mode", "again"}},
         "sent POST " + root + "/steps/idle application/json {\"mode\":\"again\",\"requestId\":\"" + r + "\"}"},
        {"game", "creation_step", {{"creation", std::string(kUpper)}, {"step", "hub"}, {"requestId", r}},
         "error 人物 ID 无效。"},
        {"game", "creation_step", {{"creation", std::string(kHyphened)}, {"step", "hub"}, {"requestId", r}},
         "error 人物 ID 无效。"},
        {"game", "creation_step", {{"creation", std::string(kVersion4)}, {"step", "hub"}, {"requestId", r}},
         "error 人物 ID 无效。"},
        {"game", "creation_idle_offer", json::object(), "sent GET /api/creations/idle - "},
        {"game", "creation_judge", {{"creation", c}, {"accept", "yes"}},
         "error invalid args `accept` for command `creation_judge`: invalid type: string \"yes\", expected a boolean"},
        {"game", "creation_judge", {{"creation", c}, {"accept", true}},
         "sent POST " + root + "/hub/judgement application/json {\"accept\":true}"},
        {"game", "creation_update", {{"creation", c}, {"update", json::array({1, "two"})}},
         "sent POST " + root + "/character application/json [1,\"two\"]"},
        {"game", "creation_finish", {{"creation", c}}, "sent POST " + root + "/finish - "},
        {"game", "creation_listing", {{"creation", c}, {"listed", false}},
         "sent POST " + root + "/listing application/json {\"listed\":false}"},
        {"game", "creation_sheet", {{"creation", "x"}, {"requestId", "x"}}, "error 请求 ID 无效。"},
        {"game", "creation_sheet", {{"creation", c}, {"requestId", r}, {"appearance", ""}, {"style", nullptr}},
         "sent POST " + root + "/looks application/json {\"appearance\":\"\",\"requestId\":\"" + r + "\"}"},
        {"game", "creation_apply_sheet", {{"creation", c}, {"sheet", std::string(kUpper)}}, "error 候选 ID 无效。"},
        {"game", "creation_apply_sheet", {{"creation", c}, {"sheet", r}},
         "sent POST " + root + "/looks/" + r + "/apply - "},
        {"game", "creation_action_options", json::object(), "sent GET /api/creations/actions/models - "},
        {"game", "creation_actions", {{"creation", c}}, "sent GET " + root + "/actions - "},
        {"game", "creation_action_add", {{"creation", "x"}, {"body", {{"name", "wave"}}}}, "error 请求 ID 无效。"},
        {"game", "creation_action_add", {{"creation", "x"}, {"body", {{"requestId", r}}}}, "error 人物 ID 无效。"},
        {"game", "creation_action_add", {{"creation", c}, {"body", {{"requestId", r}, {"name", "wave"}}}},
         "sent POST " + root + "/actions application/json {\"name\":\"wave\",\"requestId\":\"" + r + "\"}"},
        {"game", "creation_action_edit", {{"creation", "x"}, {"action", "y"}, {"update", nullptr}},
         "error 人物 ID 无效。"},
        {"game", "creation_action_edit", {{"creation", c}, {"action", r}, {"update", nullptr}},
         "sent POST " + root + "/actions/" + r + " application/json null"},
        {"game", "creation_action_remove", {{"creation", c}, {"action", "y"}}, "error 动作 ID 无效。"},
        {"game", "creation_action_media", {{"creation", "x"}, {"action", "y"}}, "error 动作 ID 无效。"},
        {"game", "creation_idle_media", {{"creation", "x"}, {"candidate", r}}, "error 人物 ID 无效。"},
        {"game", "creation_idle_remove", {{"creation", c}, {"candidate", std::string(kOther)}}, "error 待机 ID 无效。"},
        {"game", "creation_idle_remove", {{"creation", "x"}, {"candidate", "y"}}, "error 人物 ID 无效。"},
        {"game", "creation_reference_remove", {{"creation", c}, {"file", std::string(kHyphened)}},
         "error 参考照 ID 无效。"},
        {"game", "creation_reference_remove", {{"creation", c}, {"file", r}},
         "sent POST " + root + "/references/" + r + "/delete - "},
        {"game", "creation_reference_image", {{"creation", "x"}, {"file", "y"}}, "error 人物 ID 无效。"},
        {"game", "creation_voice", {{"creation", c}, {"voice", ""}},
         "sent POST " + root + "/voice application/json {\"voice\":\"\"}"},
        {"game", "creation_voice_sample", {{"creation", c}}, "error invalid args `voice` for command "
                                                              "`creation_voice_sample`: command creation_voice_sample "
                                                              "missing required key voice"},
        {"game", "creation_image", {{"creation", "x"}, {"kind", "nope"}}, "error 人物 ID 无效。"},
        {"game", "creation_image", {{"creation", c}, {"kind", "hub"}, {"sheet", r}}, "error 要看的图无效。"},
        {"game", "creation_image", {{"creation", c}, {"kind", "look"}}, "error 要看的图无效。"},
        {"game", "creation_image", {{"creation", c}, {"kind", "sheet"}, {"sheet", "y"}}, "error 候选 ID 无效。"},
        {"game", "creation_organize",
         {{"creation", "x"}, {"personality", ""}, {"speech", ""}, {"background", ""}, {"opening", ""}},
         "error 人物 ID 无效。"},
        {"chat", "creation_organize",
         {{"creation", "x"}, {"personality", ""}, {"speech", ""}, {"background", ""}, {"opening", ""}},
         "error 这个窗口不能调用。"},
        {"chat", "creations", json::object(), "error 这个窗口不能调用。"},
        {"onboarding", "creation", {{"creation", c}}, "error 这个窗口不能调用。"},
        {"game", "creation", {{"creation", c}}, "sent GET " + root + " - "},
        {"game", "creation_edit", {{"creation", c}, {"update", 7}}, "sent POST " + root + " application/json 7"},
        {"game", "creation_delete", {{"creation", c}}, "ok null"},
        {"game", "creation_save", {{"draft", {{"gender", "female"}, {"age", -1}, {"rating", 1}, {"locale", "zh"}}}},
         "error invalid args `draft` for command `creation_save`: field `age` is not an unsigned 32-bit integer"},
        {"game", "creation_save", {{"draft", {{"gender", nullptr}, {"age", 20}, {"rating", 1}, {"locale", "zh"}}}},
         "error invalid args `draft` for command `creation_save`: field `gender` is not a string"},
        {"game", "creation_save", {{"draft", {{"gender", "f"}, {"age", 3.5}, {"rating", 1}, {"locale", "zh"}}}},
         "error invalid args `draft` for command `creation_save`: field `age` is not an unsigned 32-bit integer"},
        {"game", "creation_save", {{"draft", {{"gender", "f"}, {"age", 4294967296}, {"rating", 1}, {"locale", "zh"}}}},
         "error invalid args `draft` for command `creation_save`: field `age` is not an unsigned 32-bit integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        EXPECT_EQ(run(c.label, c.command, c.args), c.want);
    }
}

TEST_F(Studio, SaveSendsTheDraftsFieldsWithAFreshRequestId) {
    const json draft = {{"name", ""},       {"gender", "female"}, {"style", " "},   {"age", 20}, {"rating", 1},
                        {"description", ""}, {"locale", "zh-CN"},  {"voice", "warm"}};
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        const std::string seen = run("game", "creation_save", {{"draft", draft}});
        const std::string prefix = "sent POST /api/creations application/json ";
        ASSERT_TRUE(seen.starts_with(prefix)) << seen;
        json body = json::parse(seen.substr(prefix.size()));
        ASSERT_TRUE(body["requestId"].is_string());
        ids.push_back(body["requestId"].get<std::string>());
        EXPECT_EQ(ids.back().size(), 36u);
        body.erase("requestId");
        EXPECT_EQ(body.dump(), R"({"age":20,"appearance":"","description":"","gender":"female","locale":"zh-CN",)"
                               R"("personality":"","rating":1,"style":" "})");
    }
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(Studio, PicturesAreSealedAsANewObjectEachView) {
    const std::string c(kCreation), r(kRequest);
    const std::string hub = run("game", "creation_image", {{"creation", c}, {"kind", "hub"}, {"cutout", true}});
    const std::string first = run("game", "creation_image", {{"creation", c}, {"kind", "sheet"}, {"sheet", r}, {"cutout", true}});
    const std::string second = run("game", "creation_image", {{"creation", c}, {"kind", "look"}, {"sheet", r}});
    for (const auto* out : {&hub, &first, &second}) EXPECT_TRUE(out->starts_with("ok \"http://")) << *out;
    EXPECT_NE(first, second);
    std::vector<std::string> targets;
    for (const auto& request : service->requests())
        if (request.path.starts_with("/api/creations/")) targets.push_back(request.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/api/creations/" + c + "/hub",
                                                 "/api/creations/" + c + "/looks/" + r + "/image?kind=cutout",
                                                 "/api/creations/" + c + "/looks/" + r + "/image"}));
    service->script("GET", "/api/creations/" + c + "/hub", DevReply::error(403, "forbidden"));
    EXPECT_EQ(run("game", "creation_image", {{"creation", c}, {"kind", "hub"}}), "error 服务端拒绝了人物请求（403）。");
}

TEST_F(Studio, UploadsCheckTheFileAndTheReply) {
    const std::string c(kCreation);
    const auto mib = std::size_t{1} << 20;
    struct Case {
        std::string command;
        json args;
        std::optional<std::string> file;  // none: the dialog is cancelled
        std::string want;
    };
    const Case cases[] = {
        {"creation_action_upload", {{"creation", c}, {"kind", "Video"}, {"maxMb", 10}}, file("a.mp4", 1),
         "error 上传的种类无效。"},
        {"creation_action_upload", {{"creation", c}, {"kind", "video"}, {"maxMb", 10}}, std::nullopt, "ok null"},
        {"creation_action_upload", {{"creation", c}, {"kind", "video"}, {"maxMb", 10}}, file("ten.mp4", 10 * mib),
         R"(ok {"fileId":"f1","filename":"ten.mp4"})"},
        {"creation_action_upload", {{"creation", c}, {"kind", "video"}, {"maxMb", 10}}, file("over.mp4", 10 * mib + 1),
         "error action_upload_too_large"},
        {"creation_action_upload", {{"creation", c}, {"kind", "audio"}, {"maxMb", std::uint64_t{1} << 44}},
         file("big.wav", 12 * mib), R"(ok {"fileId":"f1","filename":"big.wav"})"},
        {"creation_action_upload", {{"creation", c}, {"kind", "image"}, {"maxMb", 0}}, file("empty.png", 0),
         "error invalid_action_upload"},
        {"creation_action_upload", {{"creation", c}, {"kind", "image"}, {"maxMb", 10}}, root.path().string(),
         "error 无法读取所选文件。"},
        {"creation_reference_add", {{"creation", c}}, file("A.PNG", 3), "sent POST /api/creations/" + c +
                                                                           "/references image/png ppp"},
        {"creation_reference_add", {{"creation", c}}, file("photo.JPEG", 2),
         "sent POST /api/creations/" + c + "/references image/jpeg pp"},
        {"creation_reference_add", {{"creation", c}}, file("photo.webp", 2), "error invalid_reference_image"},
        {"creation_reference_add", {{"creation", c}}, file("nodot", 2), "error invalid_reference_image"},
        {"creation_reference_add", {{"creation", c}}, file("zero.png", 0), "error invalid_reference_image"},
        {"creation_reference_add", {{"creation", c}}, file("over.jpg", 8 * mib + 1), "error reference_too_large"},
        {"creation_voice_clone", {{"creation", c}}, file("voice.aac", 2), "error invalid_request"},
        {"creation_voice_clone", {{"creation", c}}, file("voice.Mp3", 0), "error invalid_request"},
        {"creation_voice_clone", {{"creation", c}}, file("voice.wav", 20 * mib + 1), "error voice_upload_too_large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump() + " " + c.file.value_or("-"));
        program->shell.file_answer =
            c.file ? os::FileChoice(std::vector<std::string>{*c.file}) : os::FileChoice(std::nullopt);
        EXPECT_EQ(run("game", c.command, c.args), c.want);
    }

    // The exact limit of a reference is sent whole.
    program->shell.file_answer = std::vector<std::string>{file("eight.png", 8 * mib)};
    const std::string eight = run("game", "creation_reference_add", {{"creation", c}});
    EXPECT_EQ(eight, "sent POST /api/creations/" + c + "/references image/png <8388608 bytes>");

    // Replies the action upload cannot use.
    program->shell.file_answer = std::vector<std::string>{file("small.mp4", 4)};
    const std::string path = "/api/creations/" + c + "/action-uploads/video";
    const json video = {{"creation", c}, {"kind", "video"}, {"maxMb", 10}};
    // What the reader refused stays in the log.
    const ProcessLogTail wrong_id;
    service->script("POST", path, DevReply::json(201, json{{"fileId", 7}}));
    EXPECT_EQ(run("game", "creation_action_upload", video), "error 网关协议错误。");
    EXPECT_EQ(wrong_id.unreadable_json(), std::vector<std::string>{"action_upload: fileId: expected a string"});
    service->script("POST", path, DevReply::error(413, "too_big"));
    EXPECT_EQ(run("game", "creation_action_upload", video), "error too_big");
    service->script("POST", path, DevReply::text(502, "<html>bad gateway</html>", "text/html"));
    EXPECT_EQ(run("game", "creation_action_upload", video), "error HTTP 502");
    const ProcessLogTail empty;
    service->script("POST", path, DevReply::text(200, ""));
    EXPECT_EQ(run("game", "creation_action_upload", video), "error 网关协议错误。");
    const auto empty_logged = empty.unreadable_json();
    ASSERT_EQ(empty_logged.size(), 1u);
    EXPECT_TRUE(empty_logged[0].starts_with("upload_reply: ")) << empty_logged[0];
    service->script("POST", path, DevReply::text(200, "{\"fileId\":\"" + std::string(70'000, 'f') + "\"}"));
    EXPECT_EQ(run("game", "creation_action_upload", video), "error 账号服务响应超过限制。");
}

TEST_F(Studio, StreamedRepliesGiveTheirResult) {
    const std::string c(kCreation);
    const json organize = {{"creation", c}, {"personality", "calm"}, {"speech", "soft"}, {"background", "sea"},
                           {"opening", "hi"}};
    const std::string path = "/api/creations/" + c + "/organize";
    DevReply stream;
    stream.headers = {{"content-type", "text/event-stream"}};
    stream.chunks = {{std::chrono::milliseconds(0), "data: {\"progress\":0.5}\n\n"},
                     {std::chrono::milliseconds(0), "data: {\"result\":{\"persona\":\"calm\"}}\n\ndata: [DONE]\n\n"}};
    service->script("POST", path, stream);
    EXPECT_EQ(run("game", "creation_organize", organize), R"(ok {"persona":"calm"})");
    const auto seen = service->requests().back();
    EXPECT_EQ(seen.body, R"({"background":"sea","opening":"hi","personality":"calm","speech":"soft"})");
    EXPECT_EQ(seen.header("idempotency-key"), nullptr);

    service->script("POST", path, DevReply::error(500, "organize_failed"));
    EXPECT_EQ(run("game", "creation_organize", organize), "error organize_failed");
    service->script("POST", path, DevReply::text(404, "<html></html>", "text/html"));
    EXPECT_EQ(run("game", "creation_organize", organize), "error HTTP 404");
    DevReply too_long = DevReply::text(200, "data: {\"result\":1}\n\n" + std::string(1'048'576, ':'), "text/event-stream");
    service->script("POST", path, too_long);
    EXPECT_EQ(run("game", "creation_organize", organize), "error 账号服务响应超过限制。");

    // A cloned voice sends the file's bytes with the extension's type.
    program->shell.file_answer = std::vector<std::string>{file("me.Mp3", 5)};
    service->script("POST", "/api/creations/" + c + "/voice/clone",
                    DevReply::text(200, "data: {\"result\":{\"voice\":\"own\"}}\n\n", "text/event-stream"));
    EXPECT_EQ(run("game", "creation_voice_clone", {{"creation", c}}), R"(ok {"voice":"own"})");
    const auto clone = service->requests().back();
    EXPECT_EQ(*clone.header("content-type"), "audio/mpeg");
    EXPECT_EQ(clone.body, "ppppp");
    EXPECT_EQ(program->shell.file_dialogs.back().filters,
              (std::vector<os::FileFilter>{{"MP3 / WAV / M4A / OGG / FLAC", {"mp3", "wav", "m4a", "ogg", "flac"}}}));
}

}  // namespace
}  // namespace tulv::testing
