#include "characters/sealed_cache.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "characters/cached_video.h"
#include "shell/stream_route.h"
#include "support/answer_bytes.h"
#include "support/fake_credential_store.h"
#include "support/test_helpers.h"

namespace tulv::characters {
namespace {

using testing::FakeCredentialStore;
using testing::read_text;
using testing::TempDir;
using testing::write_file;
using namespace std::string_literals;

constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
const std::string kHexKey(64, 'a');

// A file in each sealed folder, to see whether a key creation wiped them.
void fill_sealed_folders(const std::filesystem::path& data) {
    write_file(sealed_dir(data, SealedKind::objects) / std::string(kId), "old");
    write_file(sealed_dir(data, SealedKind::characters) / std::string(kId), "old");
}

bool sealed_folders_kept(const std::filesystem::path& data) {
    return std::filesystem::exists(sealed_dir(data, SealedKind::objects) / std::string(kId)) &&
           std::filesystem::exists(sealed_dir(data, SealedKind::characters) / std::string(kId));
}

// "<event>: <error>" of each line of the app log.
std::vector<std::string> logged_errors(const std::filesystem::path& logs) {
    log::flush_log();
    std::vector<std::string> out;
    for (const auto& line : testing::read_lines(logs / "app.jsonl")) {
        auto record = nlohmann::json::parse(line);
        out.push_back(record["event"].get<std::string>() + ": " + record["data"]["error"].get<std::string>());
    }
    return out;
}

struct SealedCacheTest : ::testing::Test {
    std::filesystem::path data() const { return root.path(); }
    std::unique_ptr<SealedCache> make_cache(os::CredentialStore* with) {
        return std::make_unique<SealedCache>(data(), with, log::Logger(root / "logs", "s"));
    }
    TempDir root;
    FakeCredentialStore store;
};

TEST(SealedCacheKey, IsReadCreatedOrRefused) {
    struct Case {
        std::string name;
        std::function<void(FakeCredentialStore&)> arrange;
        // "created", "stored", or the error logged with `cache_key_unavailable`.
        std::string want;
    };
    const Case cases[] = {
        {"no entry", [](auto&) {}, "created"},
        {"64 hex", [](auto& s) { s.put("cache-key", kHexKey); }, "stored"},
        {"upper-case hex", [](auto& s) { s.put("cache-key", std::string(64, 'A')); }, "stored"},
        {"70, the first 64 hex", [](auto& s) { s.put("cache-key", kHexKey + "zzzzzz"); }, "stored"},
        {"63 hex", [](auto& s) { s.put("cache-key", std::string(63, 'a')); }, "not 64 hex digits"},
        {"non-hex in the first 64", [](auto& s) { s.put("cache-key", std::string(63, 'a') + "g"); },
         "not 64 hex digits"},
        {"read fails", [](auto& s) { s.fail_reads_with("locked"); }, "locked"},
        {"write fails", [](auto& s) { s.fail_writes_with("read-only"); }, "read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto data = dir.path();
        FakeCredentialStore fake;
        c.arrange(fake);
        fill_sealed_folders(data);
        SealedCache cache(data, &fake, log::Logger(dir / "logs", "s"));
        auto key = cache.key();
        if (c.want == "created" || c.want == "stored") {
            ASSERT_TRUE(key.has_value()) << key.error();
            const auto entry = fake.entry("cache-key").value_or("");
            if (c.want == "created") {
                EXPECT_EQ(entry, cache_key_text(*key));
                EXPECT_EQ(entry.find_first_not_of("0123456789abcdef"), std::string::npos);
                EXPECT_EQ(entry.size(), 64u);
                EXPECT_FALSE(std::filesystem::exists(sealed_dir(data, SealedKind::objects)));
                EXPECT_FALSE(std::filesystem::exists(sealed_dir(data, SealedKind::characters)));
            } else {
                EXPECT_EQ(cache_key_text(*key), std::string(64, 'a'));
                EXPECT_TRUE(sealed_folders_kept(data));
            }
            // The cell answers from now on; the store is not asked again.
            const int reads = fake.reads();
            EXPECT_EQ(cache.key(), key);
            EXPECT_EQ(fake.reads(), reads);
        } else {
            EXPECT_EQ(testing::error_text(key), "无法访问系统钥匙串，人物素材缓存不可用。");
            // The log's own cleaning may hide words after "key"; the event and
            // the cause are what matter.
            const auto logged = logged_errors(dir / "logs");
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_TRUE(logged[0].starts_with("cache_key_unavailable: ") && logged[0].ends_with(c.want)) << logged[0];
            EXPECT_TRUE(sealed_folders_kept(data));
            // The cell stays empty: the next call asks the store again.
            fake.recover();
            const int reads = fake.reads();
            (void)cache.key();
            EXPECT_EQ(fake.reads(), reads + 1);
        }
    }
}

// Once the program stops, a store that answers late leaves no line after
// the log's last one.
TEST(SealedCacheKey, StaysQuietOnceTheLogIsClosed) {
    TempDir dir;
    FakeCredentialStore fake;
    fake.fail_reads_with("locked");
    StopFlag exit;
    exit.raise();
    SealedCache cache(dir.path(), &fake, log::Logger(dir / "logs", "s"), Stopping(exit));
    EXPECT_EQ(testing::error_text(cache.key()), "无法访问系统钥匙串，人物素材缓存不可用。");
    EXPECT_TRUE(logged_errors(dir / "logs").empty());
}

TEST_F(SealedCacheTest, WithoutAStoreTheMediaAreUnavailable) {
    auto cache = make_cache(nullptr);
    EXPECT_EQ(testing::error_text(cache->key()), "无法访问系统钥匙串，人物素材缓存不可用。");
    EXPECT_EQ(testing::error_text(seal_asset(*cache, SealedKind::objects, kId, "x")),
              "无法访问系统钥匙串，人物素材缓存不可用。");
}

TEST_F(SealedCacheTest, SealsOnlyEncryptedAndRefusesBadIdsOrFolders) {
    store.put("cache-key", kHexKey);
    auto cache = make_cache(&store);
    const std::string plain = "\x00\x00\x00\x18" "ftypmp42 the medium's bytes"s;
    auto path = seal_asset(*cache, SealedKind::characters, kId, plain);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, sealed_dir(data(), SealedKind::characters) / std::string(kId));
    std::string on_disk = read_text(*path);
    ASSERT_EQ(on_disk.size(), plain.size());
    EXPECT_NE(on_disk, plain);
    auto stream = cache->open_object(kId, 0);
    ASSERT_TRUE(stream->apply(std::span<char>(on_disk.data(), on_disk.size())));
    EXPECT_EQ(on_disk, plain);
    EXPECT_EQ(std::filesystem::status(path->parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(sealed_object_present(data(), SealedKind::characters, kId));
    EXPECT_FALSE(sealed_object_present(data(), SealedKind::objects, kId));

    for (std::string_view bad : {"0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcde",
                                 "../../../../../../../../etc/pass"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(testing::error_text(seal_asset(*cache, SealedKind::objects, bad, plain)), "服务器素材标识无效。");
        EXPECT_FALSE(sealed_cache_file(data(), SealedKind::objects, bad).has_value());
    }
    // A file where the objects folder should be: nothing written, the
    // failure named.
    write_file(sealed_dir(data(), SealedKind::objects), "in the way");
    EXPECT_EQ(testing::error_text(seal_asset(*cache, SealedKind::objects, kId, plain)),
              "无法完成人物素材缓存（Not a directory）。");
}

TEST(SealedMediaType, SniffsByFirstBytes) {
    struct Case {
        std::string bytes;
        std::string want;
    };
    const Case cases[] = {
        {std::string("\0\0\0\x20" "ftypisom", 12), "video/mp4"},
        {"\x89PNG\r\n", "image/png"},
        {"\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        {"RIFF\x10\0\0\0WAVE"s, "application/octet-stream"},
        {"ftyp", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(sniff_media_type(c.bytes), c.want);
}

// A plain medium of `size` bytes that starts like an MP4 and whose every
// byte says where it is, so a wrong slice shows.
std::string medium(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 11));
    if (size >= 12) bytes.replace(0, 12, std::string("\0\0\0\x20" "ftypisom", 12));
    return bytes;
}

// The two file routes share one reading of ranges: sealed objects answer
// 4 MiB parts, cached videos every range whole (8 MiB in the body, the rest
// in a tail).
TEST_F(SealedCacheTest, ServesSealedAndCachedFilesByTheSameRanges) {
    store.put("cache-key", kHexKey);
    auto cache = make_cache(&store);
    struct File {
        std::string id;
        std::uint64_t size;
    };
    const File files[] = {
        {"00000000000000000000000000000032", 32 * shell::kMiB},
        {"00000000000000000000000000000033", 32 * shell::kMiB + 1},
        {"00000000000000000000000000000010", 10 * shell::kMiB},
    };
    for (const auto& f : files) {
        const auto plain = medium(f.size);
        ASSERT_TRUE(seal_asset(*cache, SealedKind::objects, f.id, plain));
        write_file(root / ("plain-" + f.id), plain);
    }
    struct Case {
        std::string id;
        std::optional<std::string> range;
        int status;
        std::uint64_t start, end;  // inclusive; ignored unless 200 or 206
        int cached_status;
        std::uint64_t cached_end;
    };
    const Case cases[] = {
        {"00000000000000000000000000000032", std::nullopt, 200, 0, 32 * shell::kMiB - 1, 200, 32 * shell::kMiB - 1},
        {"00000000000000000000000000000033", std::nullopt, 206, 0, 4 * shell::kMiB - 1, 200, 32 * shell::kMiB},
        {"00000000000000000000000000000010", "bytes=100-", 206, 100, 100 + 4 * shell::kMiB - 1, 206, 10 * shell::kMiB - 1},
        {"00000000000000000000000000000010", "bytes=-100", 206, 10 * shell::kMiB - 100, 10 * shell::kMiB - 1, 206,
         10 * shell::kMiB - 1},
        // Mid-file: the content type still comes from the object's start.
        {"00000000000000000000000000000010", "bytes=5000-5999", 206, 5000, 5999, 206, 5999},
        {"00000000000000000000000000000010", "bytes=10485760-", 416, 0, 0, 416, 0},
        {"00000000000000000000000000000010", "bytes=0-1,5-9", 416, 0, 0, 416, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " " + c.range.value_or("(no range)"));
        const auto plain = read_text(root / ("plain-" + c.id));
        const auto sealed = serve_sealed_object(*cache, c.id, c.range);
        const auto cached = serve_cached_video(root / ("plain-" + c.id), c.range);
        for (const auto* answer : {&sealed, &cached}) {
            const bool is_sealed = answer == &sealed;
            SCOPED_TRACE(is_sealed ? "sealed" : "cached");
            const auto status = is_sealed ? c.status : c.cached_status;
            ASSERT_EQ(answer->status, status) << answer->body.substr(0, 100);
            if (status == 416) {
                EXPECT_EQ(answer->header("Content-Range"), "bytes */" + std::to_string(plain.size()));
                EXPECT_EQ(answer->body, "");
                continue;
            }
            const auto end = is_sealed ? c.end : c.cached_end;
            EXPECT_EQ(answer->header("Content-Type"), "video/mp4");
            EXPECT_EQ(answer->header("Accept-Ranges"), "bytes");
            EXPECT_TRUE(testing::answer_bytes(*answer) == plain.substr(c.start, end - c.start + 1)) << "body differs";
            if (status == 206)
                EXPECT_EQ(answer->header("Content-Range"),
                          fmt::format("bytes {}-{}/{}", c.start, end, plain.size()));
            else
                EXPECT_EQ(answer->header("Content-Range"), std::nullopt);
        }
    }
}

TEST_F(SealedCacheTest, ServesFromTheObjectsFolderFirstThenTheCharactersFolder) {
    store.put("cache-key", kHexKey);
    auto cache = make_cache(&store);
    const std::string png = "\x89PNG\r\n\x1a\n picture";
    const std::string jpeg = "\xFF\xD8\xFF picture";
    const std::string both = "00000000000000000000000000000001";
    const std::string characters_only = "00000000000000000000000000000002";
    ASSERT_TRUE(seal_asset(*cache, SealedKind::objects, both, png));
    ASSERT_TRUE(seal_asset(*cache, SealedKind::characters, both, jpeg));
    ASSERT_TRUE(seal_asset(*cache, SealedKind::characters, characters_only, jpeg));
    write_file(sealed_dir(data(), SealedKind::objects) / "00000000000000000000000000000003", "");

    struct Case {
        std::string id;
        int status;
        std::string type;
        std::string body;
    };
    const Case cases[] = {
        {both, 200, "image/png", png},
        {characters_only, 200, "image/jpeg", jpeg},
        {"00000000000000000000000000000003", 404, "text/plain", "人物素材不在本机缓存里。"},
        {"00000000000000000000000000000004", 404, "text/plain", "人物素材不在本机缓存里。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto answer = serve_sealed_object(*cache, c.id, std::nullopt);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.header("Content-Type"), c.type);
        EXPECT_EQ(answer.body, c.body);
    }
}

// A damaged download is dropped so that the next download fetches it again;
// the copy a character command keeps stays.
TEST_F(SealedCacheTest, DropsADownloadedObjectAndLeavesTheKeptOne) {
    store.put("cache-key", kHexKey);
    auto cache = make_cache(&store);
    const std::string id = "00000000000000000000000000000001";
    ASSERT_TRUE(seal_asset(*cache, SealedKind::objects, id, "downloaded"));
    ASSERT_TRUE(seal_asset(*cache, SealedKind::characters, id, "kept"));
    struct Case {
        std::string id;
        std::string want;
    };
    const Case cases[] = {
        {id, "ok"},
        {id, "ok"},  // already gone
        {"../objects/0000000000000000000000000000001", "error: 素材标识无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(testing::show(drop_sealed_object(*cache, c.id)), c.want);
    }
    EXPECT_FALSE(sealed_object_present(data(), SealedKind::objects, id));
    EXPECT_TRUE(sealed_object_present(data(), SealedKind::characters, id));
}

}  // namespace
}  // namespace tulv::characters
