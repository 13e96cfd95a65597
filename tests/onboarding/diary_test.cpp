// The memory page's commands end to end inside one test process: the
// command router with its window rules and argument checks, the real HTTP
// client over real sockets to the development service's diary and memories,
// and the fake shell's scripted save dialog over real files.
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/read_file.h"
#include "base/text.h"
#include "onboarding/diary_image.h"
#include "support/dev_service.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_diary.h"
#include "support/in_process_app.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {
namespace diary_cases {

using nlohmann::json;
namespace image = onboarding::diary_image;

const std::string kRain(kDevRain);
const std::string kEntry = "0190a5b2c3d47e11a123456789abcdef";
const std::string kDays = "/api/characters/" + kRain + "/days/";
const std::string kMemories = "/api/characters/" + kRain + "/memories";

std::string b64(std::string_view bytes) {
    return text::base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

const std::string kEightBytes("\x89PNG\0\0\0\0", 8);

struct Diary : SignedInWithCharacters {
    void add_endpoints(DevService& service) override { diary = std::make_unique<DevDiary>(add_diary_endpoints(service)); }
    void SetUp() override {
        SignedInWithCharacters::SetUp();
        if (HasFatalFailure()) return;
        for (const char* label : {"game", "chat"}) ASSERT_TRUE(program->shell.create_window(named_window(label)));
    }
    std::string invoke(std::string command, json args, std::string label = "game") {
        return program->invoke(std::move(label), std::move(command), std::move(args));
    }
    // The requests the service heard since the last look, as "METHOD target body".
    std::vector<std::string> heard() {
        std::vector<std::string> out;
        for (const auto& r : service->requests())
            if (r.path.starts_with("/api/characters/")) out.push_back(r.method + " " + r.target + " " + r.body);
        service->clear_requests();
        return out;
    }
    std::unique_ptr<DevDiary> diary;
    TempDir files;
};

TEST_F(Diary, ShapesAreTestedInEachCommandsOrderAndOnlyShapes) {
    struct Case {
        const char* command;
        json args;
        std::string label;
        std::string want;
        std::string sent;  // empty: nothing is sent
    };
    const std::string upper_entry = "0190A5B2C3D47E11A123456789ABCDEF";
    const std::string dashed_entry = "0190a5b2-c3d4-7e11-a123-456789abcdef";
    const Case cases[] = {
        {"calendar", {{"character", kRain}, {"month", "2024-5"}}, "game", "error 月份无效。", ""},
        {"calendar", {{"character", kRain}, {"month", "2024/05"}}, "game", "error 月份无效。", ""},
        {"calendar", {{"character", kRain}, {"month", " 2024-05"}}, "game", "error 月份无效。", ""},
        {"calendar", {{"character", "nope"}, {"month", "2024/05"}}, "game", "error 人物 ID 无效。", ""},
        {"calendar", {{"character", "nope"}, {"month", "x"}}, "chat", "error 这个窗口不能调用。", ""},
        {"calendar", {{"character", kRain}, {"month", "2024-13"}}, "game", "ok {\"days\":[],",
         "GET /api/characters/" + kRain + "/calendar?month=2024-13 "},
        {"erase_day", {{"character", kRain}, {"day", "2024-2-3"}}, "game", "error 日期无效。", ""},
        {"erase_day", {{"character", kRain}, {"day", "2024-02-03 "}}, "game", "error 日期无效。", ""},
        {"erase_day", {{"character", kRain}, {"day", "2024-02-31"}}, "game", "error day_not_found",
         "POST " + kDays + "2024-02-31/erase "},
        {"calendar_days", {{"character", kRain}, {"from", "2024-03-01"}, {"to", "2024-02-01"}}, "game", "ok {\"days\":[]}",
         "GET /api/characters/" + kRain + "/days?from=2024-03-01&to=2024-02-01 "},
        {"calendar_days", {{"character", kRain}, {"from", "bad"}, {"to", "worse"}}, "game", "error 日期无效。", ""},
        {"delete_day_entry", {{"character", "nope"}, {"day", "x"}, {"entry", upper_entry}, {"forget", false}}, "game",
         "error 记录 ID 无效。", ""},
        {"delete_day_entry", {{"character", kRain}, {"day", "2024-01-01"}, {"entry", dashed_entry}, {"forget", false}},
         "game", "error 记录 ID 无效。", ""},
        {"delete_day_entry", {{"character", "nope"}, {"day", "x"}, {"entry", kEntry}, {"forget", false}}, "game",
         "error 人物 ID 无效。", ""},
        {"delete_day_entry", {{"character", kRain}, {"day", "x"}, {"entry", kEntry}, {"forget", true}}, "pet",
         "error 这个窗口不能调用。", ""},
        {"delete_day_entry", {{"character", kRain}, {"day", "2024-01-01"}, {"entry", kEntry}, {"forget", "yes"}},
         "game", "error invalid args `forget`", ""},
    };
    heard();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump() + " " + c.label);
        const std::string out = invoke(c.command, c.args, c.label);
        EXPECT_TRUE(out.starts_with(c.want)) << out;
        const auto sent = heard();
        if (c.sent.empty()) EXPECT_TRUE(sent.empty()) << sent.front();
        else EXPECT_EQ(sent, std::vector<std::string>{c.sent});
    }
}

TEST_F(Diary, DeletionSendsABodyOnlyToForgetAndResolvesNullWhateverTheServiceSays) {
    const json day = {{"mood", "warm"},
                      {"entries", json::array({{{"id", kEntry}, {"kind", "episode"}, {"body", "雨天"}},
                                               {{"id", "0190a5b2c3d47e12a123456789abcdef"}, {"kind", "diary"}}})}};
    diary->set_day(kDevLoneAccount, kRain, "2024-05-04", day);
    heard();
    const json keep = {{"character", kRain}, {"day", "2024-05-04"}, {"entry", kEntry}, {"forget", false}};
    EXPECT_EQ(invoke("delete_day_entry", keep), "ok null");
    diary->set_day(kDevLoneAccount, kRain, "2024-05-04", day);
    json forget = keep;
    forget["forget"] = true;
    EXPECT_EQ(invoke("delete_day_entry", forget), "ok null");
    const std::string path = kDays + "2024-05-04/entries/" + kEntry + "/delete";
    EXPECT_EQ(heard(), (std::vector<std::string>{"POST " + path + " ", "POST " + path + " {\"forget\":true}"}));
    EXPECT_EQ(diary->kept(kDevLoneAccount, kRain)["days"]["2024-05-04"]["entries"].size(), 1u);

    // Any successful answer is dropped, an empty one too; a failure is the
    // service's code.
    service->script("POST", path, DevReply::text(200, "", "application/json"));
    EXPECT_EQ(invoke("delete_day_entry", keep), "ok null");
    service->script("POST", path, DevReply::json(200, json::array({1, 2})));
    EXPECT_EQ(invoke("delete_day_entry", keep), "ok null");
    EXPECT_EQ(invoke("erase_day", {{"character", kRain}, {"day", "2024-05-04"}}), "ok null");
    EXPECT_FALSE(diary->kept(kDevLoneAccount, kRain)["days"].contains("2024-05-04"));
    EXPECT_EQ(invoke("erase_day", {{"character", kRain}, {"day", "2024-05-04"}}), "error day_not_found");
}

TEST_F(Diary, MonthsAndDaysReachThePageUnchanged) {
    diary->set_day(kDevLoneAccount, kRain, "2024-05-02", {{"mood", "calm"}, {"entries", json::array()}});
    diary->set_day(kDevLoneAccount, kRain, "2024-05-09", {{"mood", "happy"}, {"headline", "海边"},
                                         {"entries", json::array({{{"id", kEntry}, {"kind", "film"}}})}});
    diary->set_day(kDevLoneAccount, kRain, "2024-06-01", {{"entries", json::array()}});
    const std::string month = invoke("calendar", {{"character", kRain}, {"month", "2024-05"}});
    ASSERT_TRUE(month.starts_with("ok ")) << month;
    const json summary = json::parse(month.substr(3));
    EXPECT_EQ(summary["days"], json::parse(R"([{"day":"2024-05-02","lenses":[],"mood":"calm"},
                                              {"day":"2024-05-09","lenses":["film"],"mood":"happy"}])"));
    EXPECT_EQ(summary["first"], "2024-05-02");
    EXPECT_EQ(summary["total"], 3);
    const std::string range = invoke("calendar_days", {{"character", kRain}, {"from", "2024-05-09"}, {"to", "2024-05-09"}});
    ASSERT_TRUE(range.starts_with("ok ")) << range;
    const json detail = json::parse(range.substr(3));
    EXPECT_EQ(detail["prevActiveDay"], "2024-05-02");
    EXPECT_EQ(detail["nextActiveDay"], "2024-06-01");
    EXPECT_EQ(detail["days"][0]["entries"][0]["id"], kEntry);

    // Whatever form the answer takes, the page gets it as it came.
    const std::string calendar = "/api/characters/" + kRain + "/calendar";
    const std::pair<DevReply, std::string> replies[] = {
        {DevReply::json(200, json::array({"a"})), "ok [\"a\"]"},
        {DevReply::json(200, json(nullptr)), "ok null"},
        {DevReply::text(200, "", "application/json"), "ok null"},
        {DevReply::json(200, json{{"today", "2024-05-09"}}), "ok {\"today\":\"2024-05-09\"}"},
    };
    for (const auto& [reply, want] : replies) {
        SCOPED_TRACE(want);
        service->script("GET", calendar, reply);
        EXPECT_EQ(invoke("calendar", {{"character", kRain}, {"month", "2024-05"}}), want);
    }
}

TEST_F(Diary, MemoriesCheckTheirArgumentsInOrderAndSendTheTrimmedText) {
    const std::string memory = "0190a5b2c3d47e21a123456789abcdef";
    std::string han;
    for (int i = 0; i < 2000; ++i) han += "雨";
    struct Case {
        const char* command;
        json args;
        std::string label;
        std::string want;
    };
    const Case cases[] = {
        {"remember", {{"character", "nope"}, {"subject", "User"}, {"text", ""}}, "game", "error 记忆的主语无效。"},
        {"remember", {{"character", "nope"}, {"subject", " user"}, {"text", "x"}}, "game", "error 记忆的主语无效。"},
        {"remember", {{"character", "nope"}, {"subject", "friend"}, {"text", "x"}}, "game", "error 记忆的主语无效。"},
        {"remember", {{"character", "nope"}, {"subject", "user"}, {"text", "   "}}, "game", "error 写一句话，2000 字以内。"},
        {"remember", {{"character", kRain}, {"subject", "user"}, {"text", han + "雨"}}, "game",
         "error 写一句话，2000 字以内。"},
        {"remember", {{"character", "0190A5B2C3D47E21A123456789ABCDEF"}, {"subject", "user"}, {"text", "x"}}, "game",
         "error 人物 ID 无效。"},
        {"remember", {{"character", kRain}, {"subject", "user"}, {"text", "x"}}, "onboarding", "error 这个窗口不能调用。"},
        {"revise_memory", {{"character", kRain}, {"memory", "0190a5b2-c3d4-7e21-a123-456789abcdef"}, {"text", ""}},
         "game", "error 记忆 ID 无效。"},
        {"revise_memory", {{"character", kRain}, {"memory", "0190a5b2c3d46e21a123456789abcdef"}, {"text", "x"}},
         "game", "error 记忆 ID 无效。"},
        {"revise_memory", {{"character", "x"}, {"memory", "y"}, {"text", ""}}, "game", "error 人物 ID 无效。"},
        {"revise_memory", {{"character", kRain}, {"memory", memory}, {"text", " \n\t"}}, "game",
         "error 写一句话，2000 字以内。"},
        {"forget_memory", {{"character", kRain}, {"memory", "nope"}}, "game", "error 记忆 ID 无效。"},
        {"memories", {{"character", "nope"}}, "game", "error 人物 ID 无效。"},
        {"memories", {{"character", kRain}}, "chat", "error 这个窗口不能调用。"},
    };
    heard();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump().substr(0, 120) + " " + c.label);
        EXPECT_EQ(invoke(c.command, c.args, c.label), c.want);
    }
    EXPECT_TRUE(heard().empty());

    const std::string added = invoke("remember", {{"character", kRain}, {"subject", "relationship"}, {"text", "  " + han + "\n"}});
    ASSERT_TRUE(added.starts_with("ok ")) << added.substr(0, 200);
    const json record = json::parse(added.substr(3));
    EXPECT_EQ(record["text"], han);
    const std::string sent = "POST " + kMemories + " " + json{{"subject", "relationship"}, {"text", han}}.dump();
    EXPECT_EQ(heard(), std::vector<std::string>{sent});
    const std::string id = record["id"];
    const std::string revised = invoke("revise_memory", {{"character", kRain}, {"memory", id}, {"text", " 海边 "}});
    ASSERT_TRUE(revised.starts_with("ok ")) << revised;
    EXPECT_EQ(json::parse(revised.substr(3))["text"], "海边");
    EXPECT_EQ(heard(), std::vector<std::string>{"POST " + kMemories + "/" + id + " {\"text\":\"海边\"}"});
    const std::string listed = invoke("memories", {{"character", kRain}});
    EXPECT_EQ(json::parse(listed.substr(3))["memories"][0]["text"], "海边");
    EXPECT_EQ(invoke("forget_memory", {{"character", kRain}, {"memory", id}}), "ok null");
    EXPECT_EQ(heard().back(), "POST " + kMemories + "/" + id + "/forget ");
    EXPECT_TRUE(diary->kept(kDevLoneAccount, kRain)["memories"].empty());
}

TEST_F(Diary, ServiceFailuresReachThePageAsTheirTexts) {
    const std::string memory = "0190a5b2c3d47e21a123456789abcdef";
    const std::string forget = kMemories + "/" + memory + "/forget";
    struct Case {
        const char* name;
        DevReply reply;
        std::string want;
    };
    const Case cases[] = {
        {"error code", DevReply::json(409, json{{"error", "memory_locked"}}), "error memory_locked"},
        {"no error text", DevReply::json(400, json{{"error", 5}}), "error operation_failed"},
        {"not JSON", DevReply::text(503, "busy"), "error HTTP 503"},
        {"success without JSON", DevReply::text(200, "fine", "text/plain"), "error 网关协议错误。"},
        {"empty success", DevReply::text(200, "", "application/json"), "ok null"},
        {"an object", DevReply::json(200, json{{"ok", true}}), "ok null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->script("POST", forget, c.reply);
        EXPECT_EQ(invoke("forget_memory", {{"character", kRain}, {"memory", memory}}), c.want);
    }
}

TEST_F(Diary, APictureIsTestedBeforeAnyDialog) {
    const std::string jpeg("\xff\xd8\xff\xe0\0\x10JFIF\0", 11);
    const std::string eight = b64(kEightBytes);
    struct Case {
        const char* name;
        std::string png;
        std::string label;
        std::string want;
    };
    const Case cases[] = {
        {"chat window", "not even base64", "chat", "error 这个窗口不能调用。"},
        {"data address", "data:image/png;base64," + eight, "game", "error 图片无效。"},
        {"seven bytes", b64(kEightBytes.substr(0, 7)), "game", "error 图片无效。"},
        {"a JPEG", b64(jpeg), "game", "error 图片无效。"},
        {"line break", eight.substr(0, 4) + "\n" + eight.substr(4), "game", "error 图片无效。"},
        {"missing padding", eight.substr(0, eight.size() - 1), "game", "error 图片无效。"},
        {"one byte over", b64(std::string("\x89PNG", 4) + std::string(image::kPictureLimit - 3, 'x')), "game",
         "error 图片无效。"},
    };
    program->shell.file_answer = std::vector<std::string>{(files.path() / "never.png").string()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(invoke("save_diary_image", {{"name", "雨 2024-05-04"}, {"png", c.png}}, c.label), c.want);
    }
    EXPECT_TRUE(program->shell.file_dialogs.empty());
    EXPECT_FALSE(std::filesystem::exists(files.path() / "never.png"));
}

TEST_F(Diary, ThePictureGoesWhereThePlayerChoosesOrNowhere) {
    const auto chosen = files.path() / "page.png";
    program->shell.file_answer = std::nullopt;
    EXPECT_EQ(invoke("save_diary_image", {{"name", "雨 2024/05/04"}, {"png", b64(kEightBytes)}}), "ok false");
    ASSERT_EQ(program->shell.file_dialogs.size(), 1u);
    const auto& asked = program->shell.file_dialogs[0];
    EXPECT_EQ(asked.kind, os::FileDialogKind::save);
    EXPECT_EQ(asked.filters, (std::vector<os::FileFilter>{{"PNG", {"png"}}}));
    EXPECT_EQ(asked.suggested_name, "雨 20240504.png");
    EXPECT_FALSE(std::filesystem::exists(chosen));

    write_file(chosen, "the picture the player had before, longer than eight bytes");
    program->shell.file_answer = std::vector<std::string>{chosen.string()};
    EXPECT_EQ(invoke("save_diary_image", {{"name", ""}, {"png", b64(kEightBytes)}}), "ok true");
    EXPECT_EQ(program->shell.file_dialogs.back().suggested_name, ".png");
    EXPECT_EQ(read_file(chosen).value(), kEightBytes);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 1);
}

// XDG_CONFIG_HOME, where the user's folders are named, set for the life of
// the object and put back after.
class ConfigHome {
public:
    explicit ConfigHome(const std::filesystem::path& folder) {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_old = old;
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~ConfigHome() {
        if (m_old) ::setenv("XDG_CONFIG_HOME", m_old->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;

private:
    std::optional<std::string> m_old;
};

TEST_F(Diary, TheDialogStartsInThePicturesFolderWhenOneIsThere) {
    const auto pictures = files.path() / "Bilder";
    std::filesystem::create_directory(pictures);
    struct Case {
        const char* name;
        std::string user_dirs;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"named and there", "XDG_PICTURES_DIR=\"" + pictures.string() + "\"\n", pictures.string()},
        {"the last of two names", "XDG_PICTURES_DIR=\"/nowhere\"\nXDG_PICTURES_DIR=\"" + pictures.string() + "\"\n",
         pictures.string()},
        {"named but never made", "XDG_PICTURES_DIR=\"" + (files.path() / "gone").string() + "\"\n", std::nullopt},
        {"named in a form the desktop does not read", "XDG_PICTURES_DIR=Bilder\n", std::nullopt},
    };
    TempDir config;
    const ConfigHome home(config.path());
    program->shell.file_answer = std::nullopt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(config.path() / "user-dirs.dirs", c.user_dirs);
        EXPECT_EQ(invoke("save_diary_image", {{"name", "雨"}, {"png", b64(kEightBytes)}}), "ok false");
        ASSERT_FALSE(program->shell.file_dialogs.empty());
        EXPECT_EQ(program->shell.file_dialogs.back().folder, c.want);
    }
}

TEST(DiaryPicture, TheStemDropsWhatFileNamesCannotHoldAndKeepsEightyCharacters) {
    struct Case {
        std::string name;
        std::string want;
    };
    const Case cases[] = {
        {"雨 2024/05/04", "雨 20240504"},
        {"ab:cd?ef", "abcdef"},
        {R"("*/:<>?\|)", ""},
        {std::string("a\0b", 3), "ab"},
        {std::string(100, 'x'), std::string(80, 'x')},
        {" \t tabs stay ", " \t tabs stay "},
    };
    std::string han100;
    for (int i = 0; i < 100; ++i) han100 += "日";
    std::string han80;
    for (int i = 0; i < 80; ++i) han80 += "日";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image::picture_stem(c.name), c.want);
    }
    EXPECT_EQ(image::picture_stem("::" + han100), han80) << "characters, not bytes, and dropped ones do not count";
}

TEST(DiaryPicture, AFailedWriteLeavesTheReplacedFileAsItWas) {
    TempDir dir;
    const auto target = dir.path() / "kept.png";
    const std::string before = "an older picture the player keeps";
    write_file(target, before);
    // Files may not grow past 16 bytes while the picture is written: the
    // write fails part-way, as on a full disk.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto written = image::write_picture(target, kEightBytes + std::string(64, 'p'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(written);
    EXPECT_EQ(read_file(target).value(), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

namespace fs = std::filesystem;

struct FileFacts {
    ino_t inode = 0;
    unsigned mode = 0;
};

FileFacts facts(const fs::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {info.st_ino, static_cast<unsigned>(info.st_mode & 07777)};
}

std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// The folder check the write asks, answering as the test says and noting
// which folders it was asked about.
struct ScriptedFolders {
    bool takes_files;
    std::vector<fs::path> asked;
    image::FolderCheck check() {
        return [this](const fs::path& folder) {
            asked.push_back(folder);
            return takes_files;
        };
    }
};

// A link made in a test's `chosen/` folder; a target starting with "@" is
// under the test's root folder.
struct Link {
    const char* name;
    std::string to;
};

void make_links(const fs::path& root, const std::vector<Link>& links) {
    fs::create_directories(root / "chosen");
    for (const auto& link : links)
        fs::create_symlink(link.to.starts_with('@') ? fs::path(root.string() + link.to.substr(1)) : fs::path(link.to),
                           root / "chosen" / link.name);
}

TEST(DiaryPicture, TheChosenFileIsReplacedThroughAnyLinkBesideItselfOrInPlace) {
    struct Case {
        const char* name;
        std::vector<Link> links;
        // The path the player chose, under the root folder.
        const char* chosen;
        // The file that gets the picture, under `kept/`.
        const char* file;
        bool existed;
    };
    const Case cases[] = {
        {"a file", {}, "kept/page.png", "page.png", true},
        {"an absolute link", {{"page.png", "@/kept/page.png"}}, "chosen/page.png", "page.png", true},
        {"a relative link", {{"page.png", "../kept/page.png"}}, "chosen/page.png", "page.png", true},
        {"a link to a link", {{"page.png", "next.png"}, {"next.png", "@/kept/page.png"}}, "chosen/page.png", "page.png",
         true},
        {"a link to no file yet", {{"page.png", "../kept/new.png"}}, "chosen/page.png", "new.png", false},
    };
    const std::string picture = kEightBytes + "drawn";
    for (const auto& c : cases) {
        for (const bool takes_files : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (takes_files ? ", beside it" : ", in place"));
            TempDir root;
            const auto kept = root.path() / "kept";
            write_file(kept / "page.png", "the page the player had before, longer than the new one");
            fs::permissions(kept / "page.png", fs::perms(0640));
            make_links(root.path(), c.links);
            const auto chosen = root.path() / c.chosen;
            const bool link = fs::is_symlink(chosen);
            const auto points_to = link ? fs::read_symlink(chosen) : fs::path();
            const auto file = kept / c.file;
            const FileFacts before = facts(file);

            ScriptedFolders folders{takes_files, {}};
            const auto written = image::write_picture(chosen, picture, folders.check());
            ASSERT_TRUE(written) << written.error();
            EXPECT_EQ(read_file(file).value(), picture);
            // The file's own folder, not the link's (named as the link names it).
            ASSERT_EQ(folders.asked.size(), 1u);
            EXPECT_TRUE(fs::equivalent(folders.asked[0], kept)) << folders.asked[0];
            EXPECT_EQ(fs::is_symlink(chosen), link);
            if (link) {
                EXPECT_EQ(fs::read_symlink(chosen), points_to);
            }
            if (c.existed) {
                EXPECT_EQ(facts(file).mode, 0640u);
                // In place the file stays the same file; beside it a new one
                // takes its name.
                EXPECT_EQ(facts(file).inode == before.inode, !takes_files);
            }
            // No temporary is left anywhere.
            EXPECT_EQ(entries(kept), c.existed ? 1u : 2u);
        }
    }
}

TEST(DiaryPicture, AWriteThatCannotBeDoneLeavesEverythingAsItWas) {
    struct Case {
        const char* name;
        std::vector<Link> links;
        // A folder made where the player chose, or none.
        bool folder;
        int error;
    };
    const Case cases[] = {
        {"links in a circle", {{"page.png", "next.png"}, {"next.png", "page.png"}}, false, ELOOP},
        {"a folder", {}, true, EISDIR},
    };
    for (const auto& c : cases) {
        for (const bool takes_files : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (takes_files ? ", beside it" : ", in place"));
            TempDir root;
            make_links(root.path(), c.links);
            const auto chosen = root.path() / "chosen" / "page.png";
            if (c.folder) fs::create_directory(chosen);
            const auto before = entries(root.path() / "chosen");
            ScriptedFolders folders{takes_files, {}};
            const auto written = image::write_picture(chosen, kEightBytes, folders.check());
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error(), text::errno_text(c.error));
            EXPECT_EQ(entries(root.path() / "chosen"), before);
        }
    }
}

}  // namespace diary_cases
}  // namespace
}  // namespace tulv::testing
