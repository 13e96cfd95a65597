// The development service's accounts over real sockets, across a restart of
// the service on the same data folder: what `scripts/run` relies on to
// restore the session of the last run.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

struct Answer {
    unsigned status = 0;
    std::string body;
};

// Signed requests as the program sends them.
class Caller {
public:
    explicit Caller(const DevService& service) : m_url(service.url()) {
        m_client = net::make_client(m_io.get_executor(), net::service_client_config()).value();
    }

    Answer send(net::Method method, const std::string& path, std::optional<json> body = std::nullopt,
                const std::string& token = {}) {
        auto request = net::build_request(m_client, method, m_url + path);
        request.timeout = std::chrono::seconds(10);
        if (body) {
            request.body = body->dump();
            request.headers.emplace_back("Content-Type", "application/json");
        }
        if (!token.empty()) {
            const std::string time = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                        std::chrono::system_clock::now().time_since_epoch())
                                                        .count());
            const std::string verb = method == net::Method::get ? "GET" : "POST";
            request.headers.emplace_back("Authorization", "Bearer " + token);
            request.headers.emplace_back("x-tulv-client", "desktop/test");
            request.headers.emplace_back("x-tulv-time", time);
            request.headers.emplace_back("x-tulv-sign", dev_signature(verb, path, "", time, token));
        }
        auto job = [](std::shared_ptr<net::Client> client, net::Request request) -> Task<Answer> {
            auto reply = co_await client->execute(std::move(request));
            if (!reply) co_return Answer{0, reply.error().text};
            auto text = co_await net::read_body(*reply, 1u << 20, net::Overflow::fail);
            co_return Answer{reply->status(), text ? text->value_or("") : text.error().text};
        };
        m_io.restart();
        auto future = asio::co_spawn(m_io, job(m_client, std::move(request)), asio::use_future);
        m_io.run();
        return future.get();
    }

    // The e-mail code sign-in; the token, or empty text.
    std::string sign_in(const std::string& email) {
        send(net::Method::post, "/api/session/email-code", json{{"email", email}, {"turnstileToken", "t"}});
        const auto granted = send(net::Method::post, "/api/session/email-code/verify",
                                  json{{"email", email}, {"code", std::string(kDevEmailCode)}});
        if (granted.status != 200) return {};
        return json::parse(granted.body).value("token", "");
    }

private:
    std::string m_url;
    asio::io_context m_io;
    std::shared_ptr<net::Client> m_client;
};

std::unique_ptr<DevService> start_on(const std::filesystem::path& dir) {
    DevService::Options options;
    options.data_dir = dir;
    return DevService::start(options).value();
}

TEST(DevServiceAccounts, SessionsAndAccountsOutliveARestartOnTheSameFolder) {
    struct Case {
        const char* name;
        bool same_folder;
        bool revoke;
        unsigned want_status;
    };
    const Case cases[] = {
        {"same folder", true, false, 200},
        {"revoked before the restart", true, true, 403},
        {"another folder", false, false, 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string token, account_id;
        {
            auto first = start_on(dir / "service");
            auto accounts = add_account_endpoints(*first);
            Caller caller(*first);
            token = caller.sign_in("mo@example.com");
            ASSERT_FALSE(token.empty());
            account_id = accounts.account_id("mo@example.com");
            if (c.revoke) accounts.revoke_all();
        }
        auto second = start_on(c.same_folder ? dir / "service" : dir / "other");
        auto accounts = add_account_endpoints(*second);
        Caller caller(*second);
        const auto account = caller.send(net::Method::get, "/api/account", std::nullopt, token);
        EXPECT_EQ(account.status, c.want_status) << account.body;
        if (c.want_status == 200) {
            EXPECT_EQ(json::parse(account.body).value("id", ""), account_id);
        }
        // The address keeps its account when it signs in again.
        ASSERT_FALSE(caller.sign_in("mo@example.com").empty());
        if (c.same_folder) {
            EXPECT_EQ(accounts.account_id("mo@example.com"), account_id);
        } else {
            EXPECT_NE(accounts.account_id("mo@example.com"), account_id);
        }
        // The folder never holds a token that would open the account.
        const auto kept = read_text(dir / (c.same_folder ? "service" : "other") / "accounts.json");
        EXPECT_NE(kept.find("mo@example.com"), std::string::npos);
        EXPECT_EQ(kept.find(token), std::string::npos);
        EXPECT_EQ(kept.find("dev-session-"), std::string::npos);
    }
}

TEST(DevServiceAccounts, AnAccountsFileOfTheWrongShapeIsKeptAsideAndItsGoodEntriesServe) {
    TempDir dir;
    std::string token;
    {
        auto first = start_on(dir.path());
        add_account_endpoints(*first);
        token = Caller(*first).sign_in("mo@example.com");
        ASSERT_FALSE(token.empty());
    }
    auto document = json::parse(read_text(dir / "accounts.json"));
    document["accounts"]["bad@example.com"] = 7;
    document["sessions"].push_back(json{{"digest", "x"}, {"email", "nobody@example.com"}, {"revoked", false}});
    document["sessions"].push_back("not an entry");
    write_file(dir / "accounts.json", document.dump());

    auto second = start_on(dir.path());
    add_account_endpoints(*second);
    EXPECT_EQ(Caller(*second).send(net::Method::get, "/api/account", std::nullopt, token).status, 200u);
    EXPECT_EQ(json::parse(read_text(dir / "accounts-unreadable.json")), document);
}

}  // namespace
}  // namespace tulv::testing
