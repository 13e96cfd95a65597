// The film media cache against the development service: one download per
// video however many ask at once, the cached file served without the
// service, the size limit to the byte, pruning, the refusals once the film
// window no longer shows the item or its cache folder cannot be used, and
// the sentence of a refusal kept for the film page.
#include "film/cache.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <filesystem>

#include "film/context.h"
#include "film/film_fixture.h"
#include "net/routes.h"

namespace tulv::film {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::ProtocolResponse;

constexpr std::string_view kMoment = "0190a5b2c3d47f10a123456789abcdef";

std::string id_number(int n) {
    char tail[13];
    std::snprintf(tail, sizeof tail, "%012d", n);
    return "0190a5b2c3d47f10a123" + std::string(tail);
}

// A limit past the 8 MiB sent at once, far below the program's 160 MiB,
// which would only make the tests slow.
constexpr std::uint64_t kLimit = 12u << 20;

struct CacheTest : FilmFixture {
    void SetUp() override {
        FilmFixture::SetUp();
        app->contexts().film->film.video_limit = kLimit;
    }
    ProtocolResponse video(std::string id, std::optional<std::string> range = std::nullopt) {
        shell::StreamRequest request{"GET", "/film/" + id, std::move(range)};
        // A limit against a hang only.
        auto answer = program->run(fetch_film_video(*app->contexts().film, request, id, "/api/films/" + id + "/video", id), 240s);
        return answer.value_or(shell::protocol_text_error(599, "no answer"));
    }
    ProtocolResponse chat_video(std::string id) {
        shell::StreamRequest request{"GET", "/chat-media-video/" + id, std::nullopt};
        auto answer = program->run(fetch_film_video(*app->contexts().film, request, "chat-" + id, "/api/chat-media/" + id + "/video",
                                                    std::string(kChatMediaKey) + id),
                                   240s);
        return answer.value_or(shell::protocol_text_error(599, "no answer"));
    }
    ProtocolResponse image(std::string path) {
        return program->run(fetch_film_image(*app->contexts().film, std::move(path))).value_or(shell::protocol_text_error(599, "no answer"));
    }
    std::size_t asked(const std::string& id) { return service->count("GET", "/api/films/" + id + "/video"); }
    fs::path folder() { return film_cache_folder(root.path()); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder(), ignored)) out.push_back(entry.path().filename());
        std::ranges::sort(out);
        return out;
    }
};

std::string status_text(const ProtocolResponse& answer) {
    return std::to_string(answer.status) + " " + (answer.status >= 400 ? answer.body : "");
}

TEST_F(CacheTest, TwoRequestsAtOnceAskTheServiceOnceAndTheFileServesAfterwards) {
    const std::string id(kMoment);
    show(id);
    // The service holds its answer long enough for the second request to
    // find the download under way.
    service->script("GET", "/api/films/" + id + "/video",
                    [&] {
                        testing::DevReply slow;
                        slow.delay = 300ms;
                        slow.body = testing::read_text(testing::dev_film_short());
                        return slow;
                    }());
    auto both = [this, id]() -> Task<std::pair<ProtocolResponse, ProtocolResponse>> {
        using namespace asio::experimental::awaitable_operators;
        shell::StreamRequest a{"GET", "/film/" + id, std::nullopt};
        auto b = a;
        const std::string path = "/api/films/" + id + "/video";
        auto [first, second] =
            co_await (fetch_film_video(*app->contexts().film, a, id, path, id) && fetch_film_video(*app->contexts().film, b, id, path, id));
        co_return std::pair{std::move(first), std::move(second)};
    };
    auto answers = program->run(both(), 60s);
    ASSERT_TRUE(answers);
    const auto clip = testing::read_text(testing::dev_film_short());
    for (const auto* answer : {&answers->first, &answers->second}) {
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, clip);
        EXPECT_EQ(answer->header("Content-Type"), "video/mp4");
        EXPECT_EQ(answer->header("Access-Control-Allow-Origin"), std::string(shell::kAllowedOrigin));
    }
    EXPECT_EQ(asked(id), 1u);
    EXPECT_EQ(names(), std::vector<std::string>{id + ".mp4"});

    // Cached: answered from the file, in ranges, without the service.
    const auto part = video(id, "bytes=10-19");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, clip.substr(10, 10));
    EXPECT_EQ(asked(id), 1u);
}

TEST_F(CacheTest, RangeHeaderPassesOnlyAsVisibleTextOrTabs) {
    const std::string id(kMoment);
    show(id);
    struct Case {
        std::string range;
        int want;
    };
    // A header passed on is answered by the range rules (a stray tab makes it
    // unsatisfiable: 416); one held back is as if none came (200, whole).
    const Case cases[] = {
        {"bytes=0-3", 206},
        {"bytes=0-3\t", 416},
        {"bytes=0-3\x7f", 200},
        {"bytes=0-3\x01", 200},
        {"bytes=0-3\xc3\xa9", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        EXPECT_EQ(video(id, c.range).status, c.want);
    }
    EXPECT_EQ(asked(id), 1u);
}

TEST_F(CacheTest, RefusesWhatTheFilmNoLongerShowsEvenWhenCached) {
    const std::string id(kMoment);
    show(id);
    ASSERT_EQ(video(id).status, 200);
    close_film(*app->contexts().film);
    EXPECT_EQ(status_text(video(id)), "409 画面已经收起。");
    show(id_number(1));
    EXPECT_EQ(status_text(video(id)), "409 画面已经收起。");
    EXPECT_EQ(asked(id), 1u);
}

TEST_F(CacheTest, BodySizeDecidesWhetherAFileIsKept) {
    struct Case {
        std::uint64_t size;
        std::string want;
    };
    const Case cases[] = {
        {0, "409 画面已经收起。"},
        {kLimit, "200 "},
        {kLimit + 1, "409 视频大小超过限制。"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto id = id_number(++n);
        films->set_video(id, c.size);
        show(id);
        const auto answer = video(id);
        EXPECT_EQ(status_text(answer), c.want);
        const bool kept = c.want.starts_with("200");
        EXPECT_EQ(fs::exists(folder() / (id + ".mp4")), kept);
        if (kept) {
            EXPECT_EQ(fs::file_size(folder() / (id + ".mp4")), c.size);
            // Whole, the first 8 MiB in the body and the rest read as it goes out.
            EXPECT_EQ(answer.body.size(), 8u * 1024 * 1024);
            ASSERT_TRUE(answer.tail);
            EXPECT_EQ(answer.tail->length, c.size - answer.body.size());
        }
        // No temporary is left behind, kept or not.
        for (const auto& name : names()) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
}

TEST_F(CacheTest, ACacheFolderThatCannotBeMadeOrWrittenInSaysWhich) {
    struct Case {
        std::string name;
        std::function<void()> spoil;
        std::string want;
    };
    const Case cases[] = {
        {"a file stands where its folder goes", [&] { testing::write_file(folder().parent_path(), "x"); },
         "409 无法创建缓存目录。"},
        // Not even root makes a file among the kernel's process records.
        {"a folder nothing can be made in",
         [&] {
             fs::create_directories(folder().parent_path());
             fs::create_directory_symlink("/proc", folder());
         },
         "409 无法保存视频。"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder().parent_path());
        c.spoil();
        const auto id = id_number(++n);
        show(id);
        EXPECT_EQ(status_text(video(id)), c.want);
        EXPECT_EQ(asked(id), 1u);
    }
    fs::remove_all(folder().parent_path());
}

TEST_F(CacheTest, ThirteenthVideoPrunesTheOldestOtherOnly) {
    fs::create_directories(folder());
    const auto now = fs::file_time_type::clock::now();
    const auto place = [&](const std::string& name, int age_minutes) {
        testing::write_file(folder() / name, "x");
        fs::last_write_time(folder() / name, now - std::chrono::minutes(age_minutes));
    };
    for (int i = 0; i < 12; ++i) place("old-" + std::to_string(i) + ".mp4", 100 - i);
    // Older still, but not cached videos by their names.
    place("upper.MP4", 500);
    place("left.mp4.tmp", 500);
    const std::string id(kMoment);
    show(id);
    ASSERT_EQ(video(id).status, 200);
    const auto left = names();
    EXPECT_EQ(std::ranges::count(left, "old-0.mp4"), 0);
    for (int i = 1; i < 12; ++i) EXPECT_EQ(std::ranges::count(left, "old-" + std::to_string(i) + ".mp4"), 1) << i;
    EXPECT_EQ(std::ranges::count(left, "upper.MP4"), 1);
    EXPECT_EQ(std::ranges::count(left, "left.mp4.tmp"), 1);
    EXPECT_EQ(std::ranges::count(left, id + ".mp4"), 1);
}

TEST_F(CacheTest, PruneKeepsElevenOthersWhateverTheCount) {
    struct Case {
        int others;
        int gone;
    };
    const Case cases[] = {{11, 0}, {12, 1}, {20, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.others);
        const auto dir = folder() / std::to_string(c.others);
        fs::create_directories(dir);
        const auto now = fs::file_time_type::clock::now();
        for (int i = 0; i < c.others; ++i) {
            testing::write_file(dir / (std::to_string(i) + ".mp4"), "x");
            fs::last_write_time(dir / (std::to_string(i) + ".mp4"), now - std::chrono::minutes(100 - i));
        }
        testing::write_file(dir / "fresh.mp4", "x");
        fs::last_write_time(dir / "fresh.mp4", now - std::chrono::hours(10));
        prune_film_cache(dir, dir / "fresh.mp4");
        for (int i = 0; i < c.others; ++i)
            EXPECT_EQ(fs::exists(dir / (std::to_string(i) + ".mp4")), i >= c.gone) << i;
        EXPECT_TRUE(fs::exists(dir / "fresh.mp4"));
    }
}

TEST_F(CacheTest, ImagesComeFromTheServiceEachTime) {
    const std::string id(kMoment);
    const auto cover = image("/api/films/" + id + "/cover");
    EXPECT_EQ(cover.status, 200);
    EXPECT_EQ(cover.header("Content-Type"), "image/png");
    EXPECT_EQ(cover.body, testing::read_text(testing::dev_film_cover()));

    const std::string path = "/api/chat-media/" + id + "/image";
    const auto photo = testing::read_text(testing::dev_chat_photo());
    service->script("GET", path, testing::DevReply::text(200, photo, "text/plain"));
    const auto labelled_text = image(path);
    EXPECT_EQ(labelled_text.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(labelled_text.body, photo);
    service->script("GET", path, testing::DevReply::text(200, photo, "image/png; x=1"));
    EXPECT_EQ(image(path).header("Content-Type"), "image/png; x=1");
    service->script("GET", path, testing::DevReply::error(404, "not_found"));
    EXPECT_EQ(status_text(image(path)), "404 图片不可用。");

    signed_in->store(false);
    EXPECT_EQ(status_text(image(path)), "401 请登录有效的 Tulv 账号。");
    show(id);
    EXPECT_EQ(status_text(video(id)), "409 请登录有效的 Tulv 账号。");
    EXPECT_EQ(service->count("GET", path), 3u);
}

// Before the service is asked, a picture's refusal says which side is
// missing: no service to reach (the route table unreadable or empty) or no
// valid sign-in.
TEST_F(CacheTest, ImageRefusalsTellAMissingServiceFromAMissingSignIn) {
    struct Case {
        std::string_view name;
        std::optional<std::string> table;  // config/service.json, else the service's
        bool signed_in;
        std::string want;
    };
    const Case cases[] = {
        {"unreadable route table", "{", true, "503 未配置账号服务。"},
        {"no route", R"({"routes":[]})", true, "503 未配置账号服务。"},
        {"unreadable route table, signed out", "{", false, "503 未配置账号服务。"},
        {"signed out", std::nullopt, false, "401 请登录有效的 Tulv 账号。"},
    };
    const std::string path = "/api/films/" + std::string(kMoment) + "/cover";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.table) testing::write_file(root.path() / net::routes::kServiceFile, *c.table);
        else testing::route_to_dev_service(root.path(), *service);
        // Each row is a start of its own: a table that reads the files anew.
        auto fresh = std::make_shared<net::ServiceContext>(*app->service());
        fresh->routes = std::make_shared<net::routes::RouteTable>(root.path());
        app->core().service.set(fresh);
        signed_in->store(c.signed_in);
        EXPECT_EQ(status_text(image(path)), c.want);
    }
    EXPECT_EQ(service->count("GET", path), 0u);
}

TEST(FilmImageType, KeepsOnlyImageTypesOfVisibleText) {
    struct Case {
        std::optional<std::string> header;
        std::string want;
    };
    const Case cases[] = {
        {std::nullopt, "image/jpeg"},
        {"text/plain", "image/jpeg"},
        {"image/png; x=1", "image/png; x=1"},
        {"Image/png", "image/jpeg"},
        {"image/webp\x01", "image/jpeg"},
        {"image/gif\tx", "image/gif\tx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.value_or("none"));
        EXPECT_EQ(image_content_type(c.header ? &*c.header : nullptr), c.want);
    }
}

}  // namespace
}  // namespace tulv::film
