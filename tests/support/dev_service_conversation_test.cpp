// The development service's conversation endpoints over a plain socket: what
// a person trying the program gets without a script, a chat history that
// outlives a restart of the service on the same data folder, and histories
// kept per account.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_conversation.h"
#include "support/dev_service_media.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;
namespace asio = boost::asio;


// One request on its own connection; the whole answer as it came.
std::string exchange(std::uint16_t port, std::string method, std::string target, std::string body = "",
                     std::string extra_headers = "", std::string token = "t") {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    std::string out = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n" +
                      extra_headers + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    asio::write(socket, asio::buffer(out));
    std::string answer;
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    return answer;
}

std::string body_of(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

TEST(DevConversationService, APlainAnswerAndAHistoryThatOutlivesARestart) {
    TempDir data;
    const std::string turns = "/api/characters/" + std::string(kSignedInCharacter) + "/turns";
    const std::string history = "/api/characters/" + std::string(kSignedInCharacter) + "/history";
    {
        auto service = DevService::start({0, data.path(), false}).value();
        add_conversation_endpoints(*service);
        const auto answer = exchange(service->port(), "POST", turns, R"({"input":{"kind":"said","text":"你好"}})");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
        EXPECT_NE(answer.find("text/event-stream"), std::string::npos);
        EXPECT_NE(answer.find("event: reply\ndata: "), std::string::npos);
        EXPECT_NE(answer.find(dev_plain_reply("你好")), std::string::npos);
        EXPECT_NE(answer.find("event: done\n"), std::string::npos);
        // A character id that is not a service id reaches nothing.
        EXPECT_TRUE(exchange(service->port(), "POST", "/api/characters/abc/turns", "{}").starts_with("HTTP/1.1 404"));
    }
    auto again = DevService::start({0, data.path(), false}).value();
    add_conversation_endpoints(*again);
    const auto page = json::parse(body_of(exchange(again->port(), "GET", history)));
    ASSERT_EQ(page["turns"].size(), 1u);
    EXPECT_EQ(page["turns"][0]["said"], "你好");
    EXPECT_EQ(page["turns"][0]["reply"], dev_plain_reply("你好"));
    EXPECT_TRUE(is_uuid_v7_hex(page["turns"][0]["id"].get<std::string>()));
    EXPECT_EQ(page["more"], false);
    EXPECT_TRUE(page["cursor"].is_string());
    // Pages before the first entry are empty and carry no cursor.
    const auto older = json::parse(body_of(exchange(again->port(), "GET", history + "?before=1")));
    EXPECT_TRUE(older["turns"].empty());
    EXPECT_FALSE(older.contains("cursor"));
}

// The history pages of each account, as its bearer token asks for them.
struct AccountHistories {
    std::uint16_t port = 0;
    std::size_t shown(const std::string& token) const {
        const std::string history = "/api/characters/" + std::string(kSignedInCharacter) + "/history";
        const auto page = json::parse(body_of(exchange(port, "GET", history, "", "", token)), nullptr, false);
        return page.is_object() && page["turns"].is_array() ? page["turns"].size() : 999;
    }
    std::string first_said(const std::string& token) const {
        const std::string history = "/api/characters/" + std::string(kSignedInCharacter) + "/history";
        const auto page = json::parse(body_of(exchange(port, "GET", history, "", "", token)), nullptr, false);
        return page.is_object() && !page["turns"].empty() ? page["turns"].back().value("said", "") : "";
    }
};

// The run script seeds demonstration turns for its ready player at every
// start: they are that account's alone, once, and a new account that
// chooses the same character starts with an empty chat and meets her anew.
TEST(DevConversationService, ASeedIsItsOwnersAloneAndLandsOnce) {
    TempDir data;
    std::string ready, fresh;
    const DevHistorySeed seed{.turns = 2, .film_cards = true};
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "started again on the kept folder");
        auto service = DevService::start({0, data.path(), false}).value();
        auto accounts = add_account_endpoints(*service);
        auto conversation = add_conversation_endpoints(*service);
        conversation.seed_for_owner([accounts] { return accounts.account_id(kDevReadyPlayer); },
                                    std::string(kSignedInCharacter), seed);
        const AccountHistories histories{service->port()};
        if (start == 0) {
            // The new player asks before the ready player has an account.
            fresh = accounts.open_session("new.player@example.com");
            EXPECT_EQ(histories.shown(fresh), 0u);
            ready = accounts.open_session(kDevReadyPlayer);
        }
        EXPECT_EQ(histories.shown(fresh), 0u);
        // Two turns, then the moment, the photo and the video: five, once.
        EXPECT_EQ(histories.shown(ready), 5u);
        EXPECT_EQ(histories.first_said(ready), "第0句");
    }
    auto service = DevService::start({0, data.path(), false}).value();
    add_account_endpoints(*service);
    add_conversation_endpoints(*service);
    // Each account meets the character once.
    const std::string turns = "/api/characters/" + std::string(kSignedInCharacter) + "/turns";
    const std::string arrival = R"({"input":{"kind":"arrival"}})";
    EXPECT_TRUE(exchange(service->port(), "POST", turns, arrival, "", ready).starts_with("HTTP/1.1 200"));
    EXPECT_TRUE(exchange(service->port(), "POST", turns, arrival, "", fresh).starts_with("HTTP/1.1 200"));
    EXPECT_TRUE(exchange(service->port(), "POST", turns, arrival, "", fresh).starts_with("HTTP/1.1 409"));
    // A turn goes into the history of the account that took it only: the
    // new player's arrival and line, the ready player's five and arrival.
    (void)exchange(service->port(), "POST", turns, R"({"input":{"kind":"said","text":"只有我"}})", "", fresh);
    const AccountHistories histories{service->port()};
    EXPECT_EQ(histories.shown(fresh), 2u);
    EXPECT_EQ(histories.shown(ready), 6u);
}

// A folder from before histories were kept per account holds one list per
// character: it becomes the seed's owner's (who finds the turns it had, and
// no seed over them); another account sees none of it.
TEST(DevConversationService, AnOlderFoldersHistoryBecomesTheOwners) {
    TempDir data;
    json older = json::object();
    older[std::string(kSignedInCharacter)] = json::array(
        {json{{"said", "从前的话"}, {"reply", "我记得。"}, {"pending", false}, {"at", 1}, {"id", new_uuid_v7_hex()}}});
    write_file(data / "chat-history.json", older.dump());
    auto service = DevService::start({0, data.path(), false}).value();
    auto accounts = add_account_endpoints(*service);
    auto conversation = add_conversation_endpoints(*service);
    conversation.seed_for_owner([accounts] { return accounts.account_id(kDevReadyPlayer); },
                                std::string(kSignedInCharacter), {.turns = 2});
    const auto fresh = accounts.open_session("new.player@example.com");
    const auto ready = accounts.open_session(kDevReadyPlayer);
    const AccountHistories histories{service->port()};
    EXPECT_EQ(histories.shown(fresh), 0u);
    EXPECT_EQ(histories.shown(ready), 1u);
    EXPECT_EQ(histories.first_said(ready), "从前的话");
    EXPECT_EQ(histories.shown(fresh), 0u);
}

TEST(DevConversationService, ASeededHistoryPagesFromTheNewestTurn) {
    TempDir data;
    auto service = DevService::start({0, data.path(), false}).value();
    auto conversation = add_conversation_endpoints(*service);
    conversation.seed_history("", std::string(kSignedInCharacter),
                              {.turns = 30, .film = true, .media = true, .pending = true});
    const std::string history = "/api/characters/" + std::string(kSignedInCharacter) + "/history";
    const auto page = json::parse(body_of(exchange(service->port(), "GET", history)));
    ASSERT_EQ(page["turns"].size(), kDevHistoryPage);
    EXPECT_EQ(page["more"], true);
    const auto& newest = page["turns"];
    EXPECT_EQ(newest[0]["pending"], true);
    EXPECT_EQ(newest[0]["reply"], "");
    EXPECT_EQ(newest[1]["media"]["status"], "ready");
    EXPECT_EQ(newest[1]["media"]["kind"], "video");
    EXPECT_EQ(newest[2]["media"]["status"], "pending");
    EXPECT_EQ(newest[3]["film"]["seconds"], 59.6);
    EXPECT_EQ(newest[4]["said"], "第29句");
    EXPECT_EQ(newest[4]["reply"], dev_plain_reply("第29句"));
    // Positions fall by one from the newest; `before` continues below them.
    EXPECT_EQ(newest[0]["at"].get<int>() - newest[9]["at"].get<int>(), 9);
    const auto last = json::parse(
        body_of(exchange(service->port(), "GET", history + "?before=" + std::to_string(newest[9]["at"].get<int>() - 20))));
    EXPECT_EQ(last["more"], false);
    EXPECT_EQ(last["turns"].back()["said"], "第0句");
}

TEST(DevConversationService, ACharacterArrivesOnceWithHerClaim) {
    TempDir data;
    auto service = DevService::start({0, data.path(), false}).value();
    add_conversation_endpoints(*service);
    const std::string turns = "/api/characters/" + std::string(kSignedInCharacter) + "/turns";
    const std::string arrival = R"({"input":{"kind":"arrival"}})";
    const auto first = exchange(service->port(), "POST", turns, arrival);
    EXPECT_TRUE(first.starts_with("HTTP/1.1 200")) << first;
    EXPECT_NE(first.find(R"("claim":1)"), std::string::npos) << first;
    const auto second = exchange(service->port(), "POST", turns, arrival);
    EXPECT_TRUE(second.starts_with("HTTP/1.1 409")) << second;
    EXPECT_NE(second.find("already_met"), std::string::npos) << second;
}

TEST(DevConversationService, APictureAllowsThePageOriginUnlessToldNot) {
    TempDir data;
    auto service = DevService::start({0, data.path(), false}).value();
    service->media().put("p1", "png bytes");
    service->media().put("p2", "png bytes");
    service->media().set_fault("p2", DevMediaFault::no_origin());
    const std::string origin = "Origin: tulv://localhost\r\n";
    const auto allowed = exchange(service->port(), "GET", "/media/p1", "", origin);
    EXPECT_NE(allowed.find("Access-Control-Allow-Origin: tulv://localhost"), std::string::npos) << allowed;
    EXPECT_EQ(exchange(service->port(), "GET", "/media/p1").find("Access-Control-Allow-Origin"), std::string::npos);
    const auto refused = exchange(service->port(), "GET", "/media/p2", "", origin);
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 200")) << refused;
    EXPECT_EQ(refused.find("Access-Control-Allow-Origin"), std::string::npos) << refused;
}

}  // namespace
}  // namespace tulv::testing
