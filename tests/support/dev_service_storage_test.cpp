// The development service's storage over real sockets: objects taken in and
// served in pieces through files of the service's own folder, larger than a
// body held in memory may be, and that folder gone with the service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/runtime.h"
#include "net/http_client.h"
#include "support/dev_service.h"
#include "support/dev_service_friend_files.h"
#include "support/dev_service_friends.h"
#include "support/run_task.h"

namespace tulv::testing {
namespace {

namespace fs = std::filesystem;

// The byte at `offset` of a test object: it varies, so that a piece lost,
// repeated or out of place shows.
char pattern_at(std::uint64_t offset) { return static_cast<char>((offset * 2654435761u) >> 11); }

// "<status> <body>" of a PUT whose body is made while it is sent; its length
// announced or left to the chunked form.
Task<std::string> put_object(std::shared_ptr<net::Client> client, std::string url, std::string object,
                             std::uint64_t size, bool announced) {
    auto request = net::build_request(client, net::Method::put, std::move(url));
    request.headers.emplace_back("x-dev-object", std::move(object));
    auto made = std::make_shared<std::uint64_t>(0);
    request.streamed_body = [made, size](char* buffer, std::size_t capacity) -> Result<std::size_t> {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size - *made));
        for (std::size_t i = 0; i < n; ++i) buffer[i] = pattern_at(*made + i);
        *made += n;
        return n;
    };
    if (announced) request.streamed_length = size;
    auto response = co_await client->execute(std::move(request));
    if (!response) co_return "failed: " + response.error().text;
    auto body = co_await response->read_all(1 << 16, net::Overflow::fail);
    co_return std::to_string(response->status()) + " " + (body && *body ? **body : std::string());
}

// "<status> <length header> <bytes>" of a GET, each byte checked against
// the pattern; the first byte that differs ends it.
Task<std::string> get_object(std::shared_ptr<net::Client> client, std::string url) {
    auto response = co_await client->execute(net::build_request(client, net::Method::get, std::move(url)));
    if (!response) co_return "failed: " + response.error().text;
    const auto* length = response->header("content-length");
    std::uint64_t got = 0;
    for (;;) {
        auto chunk = co_await response->next_chunk();
        if (!chunk) co_return "failed: " + chunk.error().text;
        if (!*chunk) break;
        if (response->status() == 200) {
            for (std::size_t i = 0; i < (*chunk)->size(); ++i)
                if ((**chunk)[i] != pattern_at(got + i)) co_return "differs at " + std::to_string(got + i);
        }
        got += (*chunk)->size();
    }
    co_return std::to_string(response->status()) + " " + (length ? *length : "-") + " " + std::to_string(got);
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

struct DevStorage : ::testing::Test {
    void SetUp() override {
        service = DevService::start({0, {}, false}).value();
        people = std::make_unique<DevFriends>(add_friend_endpoints(*service));
        people->add_person("alice", "ALICE1", "Alice");
        people->add_person("bob", "BOB1", "Bob");
        deliveries = std::make_unique<DevFriendFiles>(add_friend_file_endpoints(*service, *people));
        // A delivery held on a device has nothing in storage yet.
        id = deliveries->add_ready("ALICE1", "BOB1", {{"a.bin", ""}, {"b.bin", ""}, {"c.bin", ""}}, "device");
        client = net::make_client(runtime.executor(), net::transfer_client_config()).value();
    }
    void TearDown() override { runtime.stop(); }

    std::string at(std::size_t index) const { return service->url() + "/storage/" + id + "/" + std::to_string(index); }
    std::string put(std::size_t index, std::uint64_t size, bool announced = true, std::string object = "") {
        return run_task(runtime.executor(), put_object(client, at(index), object.empty() ? id : object, size, announced));
    }
    std::string get(std::size_t index) { return run_task(runtime.executor(), get_object(client, at(index))); }

    Runtime runtime;
    std::unique_ptr<DevService> service;
    std::unique_ptr<DevFriends> people;
    std::unique_ptr<DevFriendFiles> deliveries;
    std::string id;
    std::shared_ptr<net::Client> client;
};

TEST_F(DevStorage, TakesAndServesObjectsInPieces) {
    const struct {
        const char* what;
        std::uint64_t size;
        bool announced;
    } cases[] = {
        {"empty", 0, true},
        {"chunked, of unknown length", 3u << 20, false},
        // Above what the service reads into memory (64 MiB).
        {"65 MiB", 65u << 20, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(put(i, c.size, c.announced), R"(200 {"stored":)" + std::to_string(c.size) + "}");
        EXPECT_EQ(get(i), "200 " + std::to_string(c.size) + " " + std::to_string(c.size));
    }
    // A second PUT replaces the object and its file.
    EXPECT_EQ(put(0, 5), R"(200 {"stored":5})");
    EXPECT_EQ(get(0), "200 5 5");
    std::string five;
    for (std::uint64_t i = 0; i < 5; ++i) five += pattern_at(i);
    EXPECT_EQ(deliveries->stored(id, 0), five);
    // One file per object, no body left behind.
    EXPECT_EQ(names_in(service->files()), (std::vector<std::string>{"object-1", "object-2", "object-3"}));
}

TEST_F(DevStorage, RefusalsKeepNothingAndTheFolderGoesWithTheService) {
    EXPECT_EQ(put(0, 70'000, true, "another"), R"(403 {"error":"signature_mismatch"})");
    EXPECT_EQ(run_task(runtime.executor(), put_object(client, service->url() + "/storage/ff-99/0", "ff-99", 10, true)),
              R"(404 {"error":"not_found"})");
    EXPECT_EQ(get(0), "404 21 21");
    EXPECT_EQ(deliveries->stored(id, 0), std::nullopt);
    EXPECT_EQ(names_in(service->files()), std::vector<std::string>{});

    deliveries->store(id, 1, "kept");
    const fs::path folder = service->files();
    ASSERT_TRUE(fs::exists(folder));
    service.reset();
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace tulv::testing
