// A friend's file of 512 MiB from the development service's storage: the
// program's cloud download (`download_friend_file` on the transfer client,
// as an accepted delivery calls it) against `curl -s -o` of the same URL
// into the same folder, taking turns in one run so that both meet the same
// load. The object goes to storage the way a sender's does (create, upload
// address, a streamed PUT, stored). A program that prints every round, the
// median and best rate of each side and their ratios; the aim is 0.8 or more.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "friends/download.h"
#include "net/http_client.h"
#include "support/alice_sends.h"
#include "support/run_task.h"
#include "support/test_helpers.h"

namespace {

namespace fs = std::filesystem;
using namespace tulv;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kObjectBytes = 512ull << 20;
constexpr int kRounds = 4;

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "friend_download_bench: %s\n", why.c_str());
    std::exit(1);
}

// Bytes that do not repeat in any short period (xorshift), made while sent.
net::BodySource object_bytes() {
    struct State {
        std::uint64_t left = kObjectBytes;
        std::uint64_t x = 88172645463325252ull;
    };
    auto state = std::make_shared<State>();
    return [state](char* buffer, std::size_t capacity) -> Result<std::size_t> {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, state->left)) & ~std::size_t{7};
        for (std::size_t i = 0; i < n; i += 8) {
            state->x ^= state->x << 13;
            state->x ^= state->x >> 7;
            state->x ^= state->x << 17;
            std::memcpy(buffer + i, &state->x, 8);
        }
        state->left -= n;
        return n;
    };
}

Task<std::string> put_object(std::shared_ptr<net::Client> client, std::string url, std::string object) {
    auto request = net::build_request(client, net::Method::put, std::move(url));
    request.headers.emplace_back("x-dev-object", std::move(object));
    request.streamed_body = object_bytes();
    request.streamed_length = kObjectBytes;
    auto response = co_await client->execute(std::move(request));
    if (!response) co_return response.error().text;
    co_return response->status() == 200 ? std::string() : "PUT answered " + std::to_string(response->status());
}

// Alice's delivery to Bob with its one file in storage; its address.
std::string store_object(tulv::testing::AliceSends& alice) {
    const json files = json::array({{{"name", "big.bin"}, {"size", kObjectBytes}}});
    auto created = tulv::testing::run_task(alice.sender.runtime.executor(),
                                     alice.neighbours->call(net::Method::post, "/api/friends/BOB1/files",
                                                      json{{"files", files}, {"said", ""}}));
    if (!created) give_up("no delivery: " + created.error().text);
    const auto id = (*created)["id"].get<std::string>();
    auto uploads = tulv::testing::run_task(alice.sender.runtime.executor(),
                                     alice.neighbours->call(net::Method::post, "/api/friend-files/" + id + "/uploads", std::nullopt));
    if (!uploads) give_up("no upload address: " + uploads.error().text);
    const auto url = (*uploads)["uploads"][0]["url"].get<std::string>();
    auto client = alice.neighbours->transfer_client();
    if (!client) give_up(client.error());
    const auto put = tulv::testing::run_task(alice.sender.runtime.executor(), put_object(*client, url, id));
    if (!put.empty()) give_up(put);
    auto stored = tulv::testing::run_task(alice.sender.runtime.executor(),
                                    alice.neighbours->call(net::Method::post, "/api/friend-files/" + id + "/stored", std::nullopt));
    if (!stored) give_up("not stored: " + stored.error().text);
    return url;
}

Task<void> download_once(std::shared_ptr<friends::FriendHost> host, friends::DownloadJob job, std::promise<void>* done) {
    co_await friends::download_friend_file(std::move(host), std::move(job));
    done->set_value();
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mib_per_s(double seconds) { return static_cast<double>(kObjectBytes) / (1 << 20) / seconds; }

}  // namespace

int main() {
    tulv::testing::AliceSends alice;
    tulv::testing::TempDir downloads;
    alice.sender.neighbours->downloads_folder = downloads.path();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("storing %llu MiB...\n", static_cast<unsigned long long>(kObjectBytes >> 20));
    const auto url = store_object(alice);

    const auto ours = [&](int round) {
        const auto id = "bench-" + std::to_string(round);
        friends::DownloadJob job{id, "Alice", {{"big.bin", url, kObjectBytes}}};
        std::promise<void> done;
        const auto start = Clock::now();
        spawn(alice.sender.runtime.executor(), download_once(alice.host, std::move(job), &done), "bench-download");
        done.get_future().get();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto progress = alice.sender.events("friend-file-receive");
        if (progress.empty() || progress.back()["id"] != id || progress.back()["state"] != "done")
            give_up("the download failed: " + (progress.empty() ? std::string("no progress") : progress.back().dump()));
        return seconds;
    };
    const std::string curl_file = (downloads / "curl.bin").string();
    const std::string curl = "curl -s -o '" + curl_file + "' '" + url + "'";
    const auto theirs = [&] {
        const auto start = Clock::now();
        if (std::system(curl.c_str()) != 0) give_up("curl failed");
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const auto landed_whole = [](const fs::path& file) {
        std::error_code ec;
        const bool whole = fs::file_size(file, ec) == kObjectBytes && !ec;
        fs::remove(file, ec);
        if (!whole) give_up(file.string() + " is not whole");
    };

    std::vector<double> our_seconds, curl_seconds;
    for (int round = 1; round <= kRounds; ++round) {
        // Who goes first changes each round, so neither always meets a page
        // cache just filled or emptied by the other.
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0) {
                our_seconds.push_back(ours(round));
                landed_whole(downloads / "big.bin");
            } else {
                curl_seconds.push_back(theirs());
                landed_whole(curl_file);
            }
        }
        std::printf("round %d: ours %.3f s (%.0f MiB/s), curl %.3f s (%.0f MiB/s)\n", round, our_seconds.back(),
                    mib_per_s(our_seconds.back()), curl_seconds.back(), mib_per_s(curl_seconds.back()));
    }
    const double our_median = median(our_seconds), curl_median = median(curl_seconds);
    const double our_best = *std::ranges::min_element(our_seconds), curl_best = *std::ranges::min_element(curl_seconds);
    std::printf("ours  median %.0f MiB/s, best %.0f MiB/s\n", mib_per_s(our_median), mib_per_s(our_best));
    std::printf("curl  median %.0f MiB/s, best %.0f MiB/s\n", mib_per_s(curl_median), mib_per_s(curl_best));
    std::printf("ratio of medians %.2f, of bests %.2f (aim 0.80 or more)\n", curl_median / our_median, curl_best / our_best);
    alice.sender.runtime.stop();
    return 0;
}
