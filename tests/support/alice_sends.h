// Alice's side of sending files to her friend Bob: the development service
// with the two befriended and its friend-file endpoints, and the host her
// send flow runs on, calling the service as the gateway would with her
// token. The host's info lines are recorded; a test adds Bob's devices.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "friends/send_flow.h"
#include "net/http_client.h"
#include "net/service_call.h"
#include "support/dev_service_friend_files.h"
#include "support/sender_host.h"

namespace tulv::testing {

struct AliceSends;

// Alice's side of a delivery: her calls to the service, storage's client,
// her name; the info lines kept, nothing announced.
class AliceNeighbours final : public friends::Neighbours {
public:
    explicit AliceNeighbours(AliceSends& alice) : m_alice(alice) {}

    Task<net::service_call::ServiceOutcome> call(net::Method method, std::string path,
                                                 std::optional<nlohmann::json> body) override;
    Result<std::shared_ptr<net::Client>> transfer_client() override;
    void hide_secret(const std::string&) override {}
    void info(std::string_view event, const nlohmann::json& data) override {
        std::lock_guard lock(m_mutex);
        m_infos.emplace_back(std::string(event), data);
    }
    std::string owner() override { return "Alice"; }
    std::optional<std::string> announce(const friends::Announce&) override { return std::nullopt; }

    std::vector<std::pair<std::string, nlohmann::json>> infos() const {
        std::lock_guard lock(m_mutex);
        return m_infos;
    }
    void clear_infos() {
        std::lock_guard lock(m_mutex);
        m_infos.clear();
    }

private:
    AliceSends& m_alice;
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, nlohmann::json>> m_infos;
};

struct AliceSends {
    AliceSends() {
        DevService::Options options;
        options.check_signatures = false;
        service = DevService::start(options).value();
        service->players().set_account_lookup([](std::string_view token) {
            return token == "alice-token" ? std::string("alice") : std::string();
        });
        people = std::make_unique<DevFriends>(add_friend_endpoints(*service));
        people->add_person("alice", "ALICE1", "Alice");
        people->add_person("bob", "BOB1", "Bob");
        people->befriend("ALICE1", "BOB1", 1700000000);
        deliveries = std::make_unique<DevFriendFiles>(add_friend_file_endpoints(*service, *people));

        client = net::make_client(sender.runtime.executor(), net::service_client_config()).value();
        neighbours = std::make_shared<AliceNeighbours>(*this);
        host = std::make_shared<friends::FriendHost>(
            friends::FriendHost{.drops = sender.host, .kept = &kept, .neighbours = neighbours});
    }
    AliceSends(const AliceSends&) = delete;
    AliceSends& operator=(const AliceSends&) = delete;

    // Alice's call to the service, as the gateway would make it.
    Task<net::service_call::ServiceOutcome> call(net::Method method, std::string path,
                                                 std::optional<nlohmann::json> body) {
        namespace sc = net::service_call;
        auto request = net::build_request(client, method, service->url() + path);
        request.headers.emplace_back("Authorization", "Bearer alice-token");
        if (body) {
            request.headers.emplace_back("Content-Type", "application/json");
            request.body = body->dump();
        }
        auto response = co_await client->execute(std::move(request));
        if (!response) co_return std::unexpected(sc::ServiceFailure{{}, sc::ServiceError::unreachable, response.error().text});
        auto read = co_await response->read_all(sc::kBodyLimit, net::Overflow::fail);
        co_return sc::outcome_of_reply(response->status(), read && *read ? **read : std::string());
    }

    SenderHost sender{net::make_client};
    std::unique_ptr<DevService> service;
    std::unique_ptr<DevFriends> people;
    std::unique_ptr<DevFriendFiles> deliveries;
    std::shared_ptr<net::Client> client;
    friends::FriendFiles kept;
    std::shared_ptr<AliceNeighbours> neighbours;
    std::shared_ptr<friends::FriendHost> host;
};

inline Task<net::service_call::ServiceOutcome> AliceNeighbours::call(net::Method method, std::string path,
                                                                     std::optional<nlohmann::json> body) {
    return m_alice.call(method, std::move(path), std::move(body));
}

inline Result<std::shared_ptr<net::Client>> AliceNeighbours::transfer_client() {
    auto config = net::transfer_client_config();
    config.follow_redirects = false;
    return net::make_client(m_alice.sender.runtime.executor(), config);
}

}  // namespace tulv::testing
