#include "base/ascii.h"
#include "characters/asset_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/strand.hpp>
#include <thread>

#include "base/runtime.h"
#include "characters/catalog.h"
#include "characters/character_asset.h"
#include "shell/stream_route.h"
#include "support/dev_service.h"
#include "support/dev_service_media.h"
#include "support/fake_credential_store.h"
#include "support/test_helpers.h"

namespace tulv::characters {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DevMediaFault;
using testing::DevService;
using testing::TempDir;

std::string show(const AssetOutcome& outcome) {
    if (outcome) return "ready: " + outcome->url;
    const auto& failure = outcome.error();
    if (failure.kind == AssetError::failed) return "failed: " + failure.text;
    return "rejected " + std::to_string(refusal_status(failure.kind)) + ": " + failure.text;
}

std::string object_id(int n) { return fmt::format("{:032x}", 0xabc000 + n); }

// Files left in the objects folder, temporaries included.
std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct AssetDownloadTest : ::testing::Test {
    void SetUp() override {
        auto started = DevService::start({});
        ASSERT_TRUE(started) << started.error();
        service = std::move(*started);
        store.put("cache-key", std::string(64, '7'));
        auto client = net::make_client(runtime.executor(), asset_client_config());
        ASSERT_TRUE(client) << client.error();
        downloads = std::make_unique<AssetDownloads>(cache, *client, log::Logger(root / "logs", "s"),
                                                     runtime.blocking_executor(), "http://media/base");
    }
    void TearDown() override {
        downloads.reset();
        runtime.stop();
    }
    std::future<AssetOutcome> start(std::string id, std::string url) {
        return asio::co_spawn(asio::make_strand(runtime.executor()), downloads->download(std::move(id), std::move(url)),
                              asio::use_future);
    }
    AssetOutcome download(std::string id, std::string url) { return start(std::move(id), std::move(url)).get(); }
    std::string media_url(const std::string& id) const { return service->url() + "/media/" + id; }
    fs::path objects() const { return sealed_dir(root.path(), SealedKind::objects); }

    TempDir root;
    testing::FakeCredentialStore store;
    SealedCache cache{root.path(), &store, std::nullopt};
    Runtime runtime;
    std::unique_ptr<DevService> service;
    std::unique_ptr<AssetDownloads> downloads;
};

TEST_F(AssetDownloadTest, FetchesSealsOrRefusesOverTheWire) {
    const std::string clip = std::string("\0\0\0\x18" "ftypisom", 12) + std::string(300'000, 'c');
    struct Case {
        std::string name;
        DevMediaFault fault;
        bool put = true;
        std::string url;  // "" for the service's /media/<id>
        std::string want;
        std::uint64_t requests = 1;
    };
    const std::string ready = "ready: http://media/base/object/";
    const Case cases[] = {
        {"ready", {}, true, "", ready},
        {"403", DevMediaFault::answer(403), true, "", "rejected 403: 素材服务拒绝了请求（HTTP 403）。"},
        {"404", {}, false, "", "rejected 404: 人物素材已不在服务器上。"},
        {"500", DevMediaFault::answer(500), true, "", "failed: 素材服务拒绝了请求（HTTP 500）。"},
        {"cut body", DevMediaFault::cut(1000), true, "", "failed: 账号服务传输中断。"},
        {"ftp", {}, true, "ftp://127.0.0.1/media/x", "failed: 服务器素材地址无效。", 0},
        {"foreign http", {}, true, "http://media.example/x", "failed: 服务器素材地址无效。", 0},
        {"redirect to foreign http", DevMediaFault::redirect_to("http://media.example/x"), true, "", "failed: 服务器素材地址无效。"},
        {"redirect to relative loopback", DevMediaFault::redirect_to("/media/" + object_id(99)), true, "", ready, 2},
        {"dead host", {}, true, "http://127.0.0.1:1/media/x", "failed: 连不上素材服务，人物素材未能更新。", 0},
    };
    service->media().put(object_id(99), clip);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = object_id(++n);
        if (c.put) service->media().put(id, clip);
        service->media().set_fault(id, c.fault);
        service->clear_requests();
        const auto got = show(download(id, c.url.empty() ? media_url(id) : c.url));
        const bool is_ready = c.want == ready;
        EXPECT_EQ(got, is_ready ? ready + id : c.want);
        EXPECT_EQ(service->requests().size(), c.requests);
        // Only a finished medium is ever in the folder: no partial, no temporary.
        EXPECT_EQ(sealed_object_present(root.path(), SealedKind::objects, id), is_ready);
        for (const auto& name : folder_names(objects())) EXPECT_TRUE(ascii::is_hex_id(name, 32)) << name;
        if (is_ready) {
            const auto answer = serve_sealed_object(cache, id, "bytes=0-99");
            EXPECT_EQ(answer.body, clip.substr(0, 100));
            EXPECT_NE(testing::read_text(objects() / id).substr(0, 100), clip.substr(0, 100));
        }
    }
    EXPECT_EQ(show(download("ABC", media_url("ABC"))), "failed: 服务器素材标识无效。");
}

TEST_F(AssetDownloadTest, ACachedMediumIsTouchedWithoutARequest) {
    const auto id = object_id(1);
    ASSERT_TRUE(seal_asset(cache, SealedKind::objects, id, "bytes"));
    const auto path = objects() / id;
    const auto old = fs::file_time_type::clock::now() - 24h;
    fs::last_write_time(path, old);
    // Even an address that would be refused: nothing is fetched.
    EXPECT_EQ(show(download(id, "ftp://nowhere/x")), "ready: http://media/base/object/" + id);
    EXPECT_GT(fs::last_write_time(path), old + 23h);
    EXPECT_EQ(service->requests().size(), 0u);
    // A medium kept only for a character does not count as downloaded.
    const auto other = object_id(2);
    ASSERT_TRUE(seal_asset(cache, SealedKind::characters, other, "bytes"));
    EXPECT_EQ(show(download(other, "ftp://nowhere/x")), "failed: 服务器素材地址无效。");
}

// Each writes through a temporary file of its own: the later rename
// replaces the earlier whole file, and neither sees the other's bytes.
TEST_F(AssetDownloadTest, TwoDownloadsOfAnIdAtOnceEachFetchAndSealIt) {
    const auto id = object_id(1);
    service->media().put(id, std::string(50'000, 'x'));
    service->media().set_fault(id, DevMediaFault::delayed(300ms));
    auto first = start(id, media_url(id));
    auto second = start(id, media_url(id));
    EXPECT_EQ(show(first.get()), "ready: http://media/base/object/" + id);
    EXPECT_EQ(show(second.get()), "ready: http://media/base/object/" + id);
    EXPECT_EQ(service->count("GET", "/media/" + id), 2u);
    EXPECT_EQ(fs::file_size(objects() / id), 50'000u);
    EXPECT_EQ(folder_names(objects()), std::vector<std::string>{id});
}

// A download whose asker no longer needs the file (she moved on to another
// clip) is aborted; another one of the same id still needs the file and
// gets it, not a failure that was never the file's.
TEST_F(AssetDownloadTest, AFollowerOfAnAbortedDownloadStillGetsTheFile) {
    const auto id = object_id(1);
    service->media().put(id, std::string(50'000, 'x'));
    service->media().set_fault(id, DevMediaFault::delayed(300ms));
    // One strand, in this order: the lead starts and registers, the follower
    // joins it, then the lead is aborted.
    const auto strand = asio::make_strand(runtime.executor());
    asio::cancellation_signal abort;
    auto lead = asio::co_spawn(strand, downloads->download(id, media_url(id)),
                               asio::bind_cancellation_slot(abort.slot(), asio::use_future));
    auto follower = asio::co_spawn(strand, downloads->download(id, media_url(id)), asio::use_future);
    asio::post(strand, [&abort] { abort.emit(asio::cancellation_type::terminal); });
    // The lead ends with the abort, or with the failure of the request it
    // had out; either is its own.
    lead.wait();
    EXPECT_EQ(show(follower.get()), "ready: http://media/base/object/" + id);
    EXPECT_TRUE(sealed_object_present(root.path(), SealedKind::objects, id));
}

// Sparse files: the apparent length counts, no disk is used.
void sparse_file(const fs::path& path, std::uint64_t length, fs::file_time_type written) {
    testing::write_file(path, "");
    fs::resize_file(path, length);
    fs::last_write_time(path, written);
}

TEST_F(AssetDownloadTest, PruneRemovesTheOldestUntilTheFolderFits) {
    const auto now = fs::file_time_type::clock::now();
    struct Case {
        std::string name;
        KeepSet keep;
        std::vector<std::string> want;
        // The answer to the next range of the oldest medium, as a clip too
        // big for the pet's memory reads it while it plays.
        std::uint16_t next_range;
    };
    const std::string a = object_id(1), b = object_id(2), c = object_id(3), fresh = object_id(4);
    const std::string long_name(64, 'e');
    const Case cases[] = {
        // 1 byte + 3 × 100 + 10 MiB: the 64-digit name counts and goes first
        // (oldest), then the oldest medium, leaving 210 MiB.
        {"oldest goes", {}, {b, c, fresh, "notes.txt", "sub", std::string(40, 'f')}, 404},
        // The medium on screen stays; the next oldest goes instead.
        {"kept on screen", {a}, {a, c, fresh, "notes.txt", "sub", std::string(40, 'f')}, 206},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        fs::remove_all(objects());
        sparse_file(objects() / long_name, 1, now - 5h);
        sparse_file(objects() / a, 100 * shell::kMiB, now - 3h);
        sparse_file(objects() / b, 100 * shell::kMiB, now - 2h);
        sparse_file(objects() / c, 100 * shell::kMiB, now - 1h);
        sparse_file(objects() / fresh, 10 * shell::kMiB, now - 4h);  // just written, though its time says old
        // Ignored whatever their size or age.
        sparse_file(objects() / "notes.txt", 500 * shell::kMiB, now - 9h);
        sparse_file(objects() / std::string(40, 'f'), 500 * shell::kMiB, now - 9h);
        fs::create_directory(objects() / "sub");
        ASSERT_TRUE(prune_asset_cache(cache, fresh, t.keep));
        auto want = t.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(folder_names(objects()), want);
        EXPECT_EQ(serve_sealed_object(cache, a, "bytes=1048576-2097151").status, t.next_range);
    }
}

TEST_F(AssetDownloadTest, KeptMediaArePrunedBySizeInTheirOwnFolderOnly) {
    const auto now = fs::file_time_type::clock::now();
    const auto kept = sealed_dir(root.path(), SealedKind::characters);
    fs::create_directories(kept);
    const std::string shown = object_id(1), old = object_id(2), fresh = object_id(3);
    sparse_file(kept / shown, 120 * shell::kMiB, now - 3h);
    sparse_file(kept / old, 120 * shell::kMiB, now - 2h);
    sparse_file(kept / fresh, 30 * shell::kMiB, now - 4h);
    // The downloads' folder is another's to prune.
    sparse_file(objects() / object_id(9), 300 * shell::kMiB, now - 9h);
    ASSERT_TRUE(prune_character_media(cache, fresh, {shown}));
    EXPECT_EQ(folder_names(kept), (std::vector<std::string>{shown, fresh}));
    EXPECT_EQ(folder_names(objects()), (std::vector<std::string>{object_id(9)}));
    // Within the limit nothing goes.
    ASSERT_TRUE(prune_character_media(cache, fresh, {}));
    EXPECT_EQ(folder_names(kept).size(), 2u);
}

TEST_F(AssetDownloadTest, RacingPrunesBothSucceed) {
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 8; ++i) sparse_file(objects() / object_id(i), 64 * shell::kMiB, now - std::chrono::hours(10 - i));
    Result<> first, second;
    std::thread one([&] { first = prune_asset_cache(cache, object_id(7), {}); });
    std::thread two([&] { second = prune_asset_cache(cache, object_id(6), {}); });
    one.join();
    two.join();
    EXPECT_EQ(testing::show(first), "ok");
    EXPECT_EQ(testing::show(second), "ok");
    EXPECT_EQ(folder_names(objects()).size(), 4u);
    // A file gone between listing and removal counts as removed.
    sparse_file(objects() / object_id(20), 300 * shell::kMiB, now - 20h);
    ASSERT_EQ(::symlink("/nonexistent", (objects() / object_id(21)).c_str()), 0);
    EXPECT_EQ(testing::show(prune_asset_cache(cache, object_id(7), {})), "ok");
}


// The characters folder (cards' idle clips, rooms, creation pictures) is
// bounded the same way after each new medium, by its own lock and limit,
// and never loses what the character on the desktop uses.
TEST_F(AssetDownloadTest, ANewCharacterMediumPrunesItsFolderButNotTheShownCharacter) {
    const auto now = fs::file_time_type::clock::now();
    const std::string shown = "0190a5b2c3d47abca123456789abcdef";
    const std::string idle = "0190a5b2c3d47abca1234567890000a1", b = "0190a5b2c3d47abca1234567890000b2",
                      c = "0190a5b2c3d47abca1234567890000c3", fresh = "0190a5b2c3d47abca1234567890000f4";
    catalog::Entry entry;
    entry.id = shown;
    entry.name = "小雨";
    entry.idle = catalog::MediaLink{idle, "https://cdn.example/idle.mp4"};
    testing::write_file(catalog::catalog_path(root.path()), catalog::write_catalog({entry}));
    service->media().put(fresh, "new clip");
    auto client = net::make_client(runtime.executor(), asset_client_config());
    ASSERT_TRUE(client) << client.error();
    const fs::path characters = sealed_dir(root.path(), SealedKind::characters);
    struct Case {
        std::string name;
        std::optional<std::string> shown;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"nobody shown: the oldest goes", std::nullopt, {b, c, fresh}},
        {"her idle stays, the next oldest goes", shown, {idle, c, fresh}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        fs::remove_all(characters);
        fs::remove_all(objects());
        sparse_file(characters / idle, 100 * shell::kMiB, now - 3h);
        sparse_file(characters / b, 100 * shell::kMiB, now - 2h);
        sparse_file(characters / c, 100 * shell::kMiB, now - 1h);
        // The objects folder keeps its own count.
        sparse_file(objects() / b, 300 * shell::kMiB, now - 9h);
        character_asset::AssetPlace place{cache, *client, runtime.blocking_executor(), "http://media/base", t.shown};
        catalog::MediaLink medium{fresh, media_url(fresh)};
        auto saved = asio::co_spawn(asio::make_strand(runtime.executor()),
                                    character_asset::save_character_asset(std::move(place), std::move(medium), 1024),
                                    asio::use_future)
                         .get();
        ASSERT_TRUE(saved) << saved.error();
        auto want = t.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(folder_names(characters), want);
        EXPECT_EQ(folder_names(objects()), std::vector<std::string>{b});
    }
}

}  // namespace
}  // namespace tulv::characters
