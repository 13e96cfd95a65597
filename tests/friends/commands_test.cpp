// The friend commands as the game page invokes them, over real sockets to
// the development service's friend list.
#include "friends/commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "components/components.h"
#include "drops/drops.h"
#include "log/logger.h"
#include "support/dev_service_friend_files.h"
#include "support/dev_service_friends.h"
#include "support/lan_apps.h"
#include "support/signed_in_app.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

struct FriendCommands : SignedInProcess {
    void SetUp() override {
        service = DevService::start({}).value();
        friends = std::make_unique<DevFriends>(add_friend_endpoints(*service));
        // Tokens the service does not know sign in as the account "".
        friends->add_person("", "ME01", "我");
        friends->add_person("bob", "AB12CD", "Bob");
        friends->add_person("carol", "X7K9", "Carol");
        friends->befriend("ME01", "AB12CD", 1700000000);
        deliveries = std::make_unique<DevFriendFiles>(add_friend_file_endpoints(*service, *friends));
        route_to_dev_service(root.path(), *service);
        program = std::make_unique<InProcessApp>(root.path(), nullptr,
                                                 [this](InProcessApp& p, AppGiven& given) { give(p, given); });
        app = program->app.get();
        const auto signed_in = sign_in_with_real_clients(*program, root.path(), *service);
        ASSERT_TRUE(signed_in) << signed_in.error();
    }
    // What the application is given beyond the fakes.
    virtual void give(InProcessApp& p, AppGiven& given) { give_media_client(p, given); }
    // The calls the service saw under /api/friends, as "METHOD target body".
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& r : service->requests())
            if (r.path.starts_with("/api/friends")) out.push_back(r.method + " " + r.target + " " + r.body);
        return out;
    }

    // The payloads of `friend-file-progress` the windows received.
    std::vector<json> progress() {
        std::lock_guard lock(program->shell.record_mutex);
        std::vector<json> out;
        for (const auto& e : program->shell.emitted)
            if (e.event == "friend-file-progress") out.push_back(json::parse(e.payload));
        return out;
    }

    std::unique_ptr<DevFriends> friends;
    std::unique_ptr<DevFriendFiles> deliveries;
};

TEST_F(FriendCommands, TypedHandlesReachTheServiceInTheirNormalForm) {
    EXPECT_EQ(program->invoke("game", "friend_remove", {{"handleText", "ab-12 cd"}}), "ok null");
    EXPECT_FALSE(friends->are_friends("ME01", "AB12CD"));
    EXPECT_EQ(program->invoke("game", "friend_request", {{"handleText", "x7-k9"}}), "ok null");
    EXPECT_EQ(calls(), (std::vector<std::string>{"POST /api/friends/AB12CD/remove ",
                                                 R"(POST /api/friends/requests {"handle":"X7K9"})"}));
    const auto list = json::parse(program->invoke("game", "friends").substr(3));
    EXPECT_EQ(list["outgoing"], json::parse(R"([{"handle":"X7K9","name":"Carol"}])"));
    EXPECT_EQ(list["friends"], json::array());
}

TEST_F(FriendCommands, ChecksComeInOrderAndNothingBadIsSent) {
    struct Case {
        std::string window, command;
        json args;
        std::string answer;
    };
    const Case cases[] = {
        {"game", "friend_lookup", {{"handleText", " -\u3000"}}, "error 好友 ID 无效。"},
        {"game", "friend_remove", {{"handleText", "0123456789abcdef-0"}}, "error 好友 ID 无效。"},
        {"game", "friend_answer", {{"request", " req-1"}, {"accept", true}}, "error 好友请求 ID 无效。"},
        {"game", "friend_answer", {{"request", "a/b"}, {"accept", true}}, "error 好友请求 ID 无效。"},
        // The window comes first, even with a bad handle.
        {"pet", "friend_block", {{"handleText", "é"}, {"blocked", true}}, "error 这个窗口不能调用。"},
        {"chat", "friend_request", {{"handleText", "X7K9"}}, "error 这个窗口不能调用。"},
    };
    for (const auto& c : cases) EXPECT_EQ(program->invoke(c.window, c.command, c.args), c.answer) << c.command;
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

TEST_F(FriendCommands, AnswersBlocksAndLookUps) {
    // Carol asks; her request is answered by id, case kept.
    EXPECT_EQ(program->invoke("game", "friend_answer", {{"request", "req_01-A"}, {"accept", false}}),
              "error not_found");
    EXPECT_EQ(calls().back(), "POST /api/friends/requests/req_01-A/decline ");
    EXPECT_EQ(program->invoke("game", "friend_block", {{"handleText", "ab12cd"}, {"blocked", false}}), "ok null");
    EXPECT_EQ(calls().back(), "POST /api/friends/AB12CD/unblock ");

    EXPECT_EQ(program->invoke("game", "friend_lookup", {{"handleText", "ab 12 cd"}}),
              R"(ok {"friend":true,"handle":"AB12CD","name":"Bob"})");
    // Nobody has that handle: the service refuses, the page gets null.
    EXPECT_EQ(program->invoke("game", "friend_lookup", {{"handleText", "ZZ99"}}), "ok null");
    // The service down is a failure with the routine's text.
    service->script("GET", "/api/friends/lookup", DevReply::error(503, "unavailable"));
    EXPECT_EQ(program->invoke("game", "friend_lookup", {{"handleText", "X7K9"}}).rfind("error ", 0), 0u);
    // An empty answer reads as null.
    service->script("GET", "/api/friends", DevReply::text(204, ""));
    EXPECT_EQ(program->invoke("pet", "friends"), "ok null");
}

TEST_F(FriendCommands, SendingChecksItsArgumentsInOrderAndStartsNothingRefused) {
    const auto file = (root.path() / "a.txt").string();
    write_file(file, "alpha");
    app->drops().hand_over({file});
    const std::string long_said(2001, 'x');
    struct Case {
        std::string window;
        json args;
        std::string answer;
    };
    const Case cases[] = {
        {"film", {{"files", {file}}, {"handle", "é"}, {"said", long_said}}, "error 这个窗口不能调用。"},
        {"pet", {{"files", {file}}, {"handle", "AB12CD"}, {"said", long_said}},
         "error 消息太长，请精简到 2000 字以内。"},
        {"chat", {{"files", json::array()}, {"handle", " - "}, {"said", ""}}, "error 好友 ID 无效。"},
        {"chat", {{"files", json::array()}, {"handle", "AB12CD"}, {"said", ""}}, "error 没有要送的文件。"},
        {"game", {{"files", {"/etc/passwd"}}, {"handle", "AB12CD"}, {"said", ""}},
         "error 这个文件不是拖进来或选中的。"},
    };
    for (const auto& c : cases) EXPECT_EQ(program->invoke(c.window, "send_friend_files", c.args), c.answer);
    EXPECT_EQ(calls(), std::vector<std::string>{});
    EXPECT_TRUE(app->drops().lock()->transfers.empty());
    // An id nobody runs is no error; a retry of it is.
    EXPECT_EQ(program->invoke("chat", "cancel_friend_files", {{"id", "nope"}}), "ok null");
    EXPECT_EQ(program->invoke("pet", "retry_friend_files", {{"id", "nope"}}), "error 这次发送已经不能重试了。");
}

// The sends that go out on the platform's clients, built as the start-up
// builds them.
struct FriendSends : FriendCommands {
    void give(InProcessApp& p, AppGiven& given) override { give_lan_and_media_clients(p, given); }
};

TEST_F(FriendSends, AFileDroppedOnAFriendWithoutDevicesGoesThroughStorage) {
    const auto file = (root.path() / "photo.jpg").string();
    write_file(file, "jpeg bytes");
    app->drops().hand_over({file});
    const auto answer = program->invoke("pet", "send_friend_files", {{"files", {file}}, {"handle", "ab-12cd"}, {"said", "  "}});
    ASSERT_TRUE(answer.starts_with("ok \"")) << answer;
    const auto id = json::parse(answer.substr(3)).get<std::string>();
    const auto ended = [&] {
        const auto all = progress();
        return !all.empty() && all.back()["id"] == id && all.back()["state"] != "link" && all.back()["state"] != "seal";
    };
    ASSERT_TRUE(program->pump(ended));
    const auto end = progress().back();
    EXPECT_EQ(end["state"], "delivered") << end.dump();
    EXPECT_EQ(end["via"], "cloud");
    EXPECT_EQ(end["delivery"], "ff-1");
    EXPECT_EQ(deliveries->stored("ff-1", 0), "jpeg bytes");
    EXPECT_EQ(deliveries->delivery("ff-1").value()["said"], "");

    // The character is not on the desktop, so it does not announce the
    // delivery (the flow says so right after "delivered": its log line is
    // waited for); the delivery token reached no log line.
    std::vector<std::string> lines;
    const auto is_skip = [](const std::string& line) {
        return json::parse(line)["event"] == "friend_file_turn_skipped";
    };
    ASSERT_TRUE(program->pump([&] {
        log::flush_log();
        lines = read_lines(root.path() / "work/logs/app.jsonl");
        return std::ranges::any_of(lines, is_skip);
    }));
    const auto skipped = std::ranges::find_if(lines, is_skip);
    EXPECT_EQ(json::parse(*skipped)["data"]["reason"], "人物不在桌面上，这次不开口。") << *skipped;
    const auto token = dev_delivery_token("dev-lan-pass-phrase", "ff-1");
    for (const auto& line : lines) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

// A Downloads folder of its own, named by the user's directories file as
// long as it lives.
struct DownloadsFolder {
    DownloadsFolder() {
        write_file(config.path() / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + folder.path().string() + "\"\n");
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    }
    ~DownloadsFolder() { ::unsetenv("XDG_CONFIG_HOME"); }
    DownloadsFolder(const DownloadsFolder&) = delete;
    DownloadsFolder& operator=(const DownloadsFolder&) = delete;
    const std::filesystem::path& path() const { return folder.path(); }
    TempDir config, folder;
};

// The service's notice of the accept can land the staged copy before the
// command looks for it: the files are here all the same.
TEST_F(FriendSends, AnAcceptWhoseNoticeLandedTheCopyFirstSaysHere) {
    const DownloadsFolder downloads;
    const auto here = deliveries->add_ready("AB12CD", "ME01", {{"staged.txt", "staged"}}, "this-device");
    const auto staged = root.path() / "work" / "inbox" / here;
    write_file(staged / "staged.txt", "staged");
    // As the service takes the accept, the copy leaves the inbox, as the
    // notice's own landing takes it.
    deliveries->on_event([&](const std::string&, const json& data) {
        if (data.value("status", "") != "accepted" || !std::filesystem::exists(staged)) return;
        std::filesystem::rename(staged / "staged.txt", downloads.path() / "staged.txt");
        std::filesystem::remove(staged);
    });
    EXPECT_EQ(program->invoke("pet", "accept_friend_file", {{"id", here}, {"from", "Bob"}}), R"(ok "here")");
    EXPECT_EQ(read_text(downloads.path() / "staged.txt"), "staged");
}

TEST_F(FriendSends, AcceptingAndDecliningADeliveryFromAFriend) {
    const DownloadsFolder downloads;
    write_file(downloads.path() / "notes.txt", "mine");
    const auto stored = deliveries->add_ready("AB12CD", "ME01", {{"notes.txt", "theirs"}});
    const auto held = deliveries->add_ready("AB12CD", "ME01", {{"x.bin", "x"}}, "other-device");
    // A friend's device left these two here.
    const auto here = deliveries->add_ready("AB12CD", "ME01", {{"staged.txt", "staged"}}, "this-device");
    write_file(root.path() / "work" / "inbox" / here / "staged.txt", "staged");
    const auto dropped = deliveries->add_ready("AB12CD", "ME01", {{"y.bin", "y"}}, "this-device");
    write_file(root.path() / "work" / "inbox" / dropped / ".tulv-0", "staged");
    // A landing cut short (a full disk) left its last file here.
    const auto cut = deliveries->add_ready("AB12CD", "ME01", {{"left.txt", "left"}}, "this-device");
    write_file(root.path() / "work" / "inbox" / (cut + ".landing") / "left.txt", "left");

    const struct {
        std::string window, command;
        json args;
        std::string answer;
    } cases[] = {
        {"chat", "accept_friend_file", {{"id", stored}, {"from", "Bob"}}, "error 这个窗口不能调用。"},
        {"pet", "accept_friend_file", {{"id", "a/b"}, {"from", "Bob"}}, "error 投递 ID 无效。"},
        {"game", "decline_friend_file", {{"id", std::string(65, 'a')}}, "error 投递 ID 无效。"},
        {"pet", "accept_friend_file", {{"id", "ff-99"}, {"from", "Bob"}}, "error not_found"},
        {"pet", "accept_friend_file", {{"id", stored}, {"from", "Bob"}}, R"(ok "cloud")"},
        // Another device holds it: nothing to fetch here.
        {"pet", "accept_friend_file", {{"id", held}, {"from", "Bob"}}, R"(ok "elsewhere")"},
        {"game", "accept_friend_file", {{"id", here}, {"from", "Bob"}}, R"(ok "here")"},
        {"game", "accept_friend_file", {{"id", cut}, {"from", "Bob"}}, R"(ok "here")"},
        {"game", "decline_friend_file", {{"id", dropped}}, "ok null"},
    };
    for (const auto& c : cases) EXPECT_EQ(program->invoke(c.window, c.command, c.args), c.answer) << c.args.dump();
    const auto received = [&] {
        std::lock_guard lock(program->shell.record_mutex);
        return std::ranges::any_of(program->shell.emitted, [](const auto& e) {
            return e.event == "friend-file-receive" && json::parse(e.payload)["state"] != "receiving";
        });
    };
    ASSERT_TRUE(program->pump(received));
    EXPECT_EQ(read_text(downloads.path() / "notes.txt"), "mine");
    EXPECT_EQ(read_text(downloads.path() / "notes (1).txt"), "theirs");
    EXPECT_EQ(read_text(downloads.path() / "staged.txt"), "staged");
    EXPECT_EQ(read_text(downloads.path() / "left.txt"), "left");
    EXPECT_FALSE(std::filesystem::exists(root.path() / "work" / "inbox" / (cut + ".landing")));
    EXPECT_EQ(deliveries->delivery(stored).value()["status"], "accepted");
    EXPECT_EQ(deliveries->delivery(dropped).value()["status"], "declined");
    EXPECT_FALSE(std::filesystem::exists(root.path() / "work" / "inbox" / here));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "work" / "inbox" / dropped));
    std::vector<std::string> changed;
    {
        std::lock_guard lock(program->shell.record_mutex);
        for (const auto& e : program->shell.emitted)
            if (e.event == "friend-file-changed") changed.push_back(e.payload);
    }
    EXPECT_EQ(changed, (std::vector<std::string>{json{{"id", stored}, {"status", "accepted"}}.dump(),
                                                 json{{"id", held}, {"status", "accepted"}}.dump(),
                                                 json{{"id", here}, {"status", "accepted"}}.dump(),
                                                 json{{"id", cut}, {"status", "accepted"}}.dump(),
                                                 json{{"id", dropped}, {"status", "declined"}}.dump()}));
}

TEST_F(FriendCommands, TheDeliveryListAlwaysHasBothLists) {
    const struct {
        const char* what;
        DevReply reply;
        std::string answer;
    } cases[] = {
        {"null lists", DevReply::json(200, json::parse(R"({"incoming":null,"limits":{"maxCount":5}})")),
         R"(ok {"incoming":[],"limits":{"maxCount":5},"outgoing":[]})"},
        {"only missing or null is replaced", DevReply::json(200, json::parse(R"({"incoming":[],"outgoing":5})")),
         R"(ok {"incoming":[],"outgoing":5})"},
        {"an empty answer", DevReply::text(204, ""), R"(ok {"incoming":[],"outgoing":[]})"},
        {"an array", DevReply::json(200, json::array({1})), "error 网关协议错误。"},
    };
    for (const auto& c : cases) {
        service->script("GET", "/api/friend-files", c.reply);
        EXPECT_EQ(program->invoke("game", "friend_files"), c.answer) << c.what;
    }
    EXPECT_EQ(program->invoke("chat", "friend_files"), "error 这个窗口不能调用。");
}

}  // namespace
}  // namespace tulv::testing
