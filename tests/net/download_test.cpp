#include "net/download.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "base/runtime.h"
#include "support/dev_service.h"
#include "support/poll.h"
#include "support/run_task.h"
#include "support/test_helpers.h"

namespace tulv::net {
namespace {

using testing::DevReply;
using testing::DevRequest;
using testing::DevService;
using namespace std::chrono_literals;

DevReply moved_to(std::string location) {
    DevReply reply = DevReply::text(302, "");
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

class Download : public ::testing::Test {
protected:
    void SetUp() override {
        DevService::Options options;
        options.check_signatures = false;
        auto started = DevService::start(options);
        ASSERT_TRUE(started) << started.error();
        service = std::move(*started);
        // A client that would follow redirects by itself: the download
        // must still see and check every hop.
        auto made = make_client(runtime.executor(), service_client_config());
        ASSERT_TRUE(made) << made.error();
        client = *made;
    }

    DownloadPlan plan(const std::string& path, std::uint64_t limit) {
        DownloadPlan plan;
        plan.request = build_request(client, Method::get, service->url() + path);
        plan.limit = limit;
        plan.pool = runtime.blocking_executor();
        plan.batch = 64 * 1024;
        plan.open = [this]() -> Result<std::unique_ptr<BodyFile>> {
            return TRY(PlainBodyFile::create(dir / "part", 0600, OutFile::Mode::exact));
        };
        return plan;
    }

    // How the download ended: "done <bytes>" with the file closed, or the
    // failure's kind and status.
    std::string run(DownloadPlan plan) {
        auto job = [](DownloadPlan plan) -> Task<std::string> {
            auto done = co_await download_to_file(std::move(plan));
            if (!done) co_return describe(done.error());
            auto closed = static_cast<PlainBodyFile&>(*done->file).close();
            co_return closed ? "done " + std::to_string(done->received) : "close " + closed.error();
        };
        return testing::run_task(runtime.executor(), job(std::move(plan)));
    }

    static std::string describe(const DownloadFailure& failure) {
        constexpr const char* kinds[] = {"unreachable", "bad_redirect", "too_many_redirects", "refused",
                                         "not_opened",  "broken",       "too_large",          "not_written"};
        std::string out = kinds[static_cast<int>(failure.kind)];
        if (failure.status != 0) out += " " + std::to_string(failure.status);
        return out;
    }

    Runtime runtime;
    testing::TempDir dir;
    std::unique_ptr<DevService> service;
    std::shared_ptr<Client> client;
};

// Every way a download ends, against a live server. Bodies are streamed in
// pieces larger and smaller than a write batch, so that batches meet piece
// borders; the body that arrives is compared byte for byte.
TEST_F(Download, EndsAsTheServerAnswers) {
    std::string body(300'000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i / 4096) % 26);
    DevReply streamed;
    streamed.chunks = {{0ms, body.substr(0, 1000)}, {5ms, body.substr(1000, 200'000)}, {5ms, body.substr(201'000)}};
    service->route("GET", "/body", [streamed](const DevRequest&) { return streamed; });
    service->route("GET", "/empty", [](const DevRequest&) { return DevReply::text(200, ""); });
    service->route("GET", "/hop/*", [](const DevRequest& request) {
        const int n = std::stoi(request.path.substr(5));
        return moved_to(n == 0 ? "/body" : "/hop/" + std::to_string(n - 1));
    });
    service->route("GET", "/ftp", [](const DevRequest&) { return moved_to("ftp://127.0.0.1/body"); });
    service->route("GET", "/stranger", [](const DevRequest&) { return moved_to("http://example.com/body"); });
    service->route("GET", "/refused", [](const DevRequest&) { return moved_to("/forbidden/body"); });
    service->route("GET", "/error", [](const DevRequest&) { return DevReply::text(500, "broken"); });
    service->route("GET", "/gone", [](const DevRequest&) { return DevReply::text(404, "gone"); });
    service->route("GET", "/cut", [body](const DevRequest&) {
        DevReply reply = DevReply::text(200, body);
        reply.cut_after = 100'000;
        return reply;
    });
    service->route("GET", "/hang-up", [](const DevRequest&) {
        DevReply reply;
        reply.hang_up = true;
        return reply;
    });

    const auto no_forbidden = [](std::string_view url) {
        return safe_redirect_address(url) && url.find("/forbidden/") == std::string_view::npos;
    };
    const struct {
        const char* what;
        std::string path;
        std::uint64_t limit;
        std::string want;
        bool file_whole = false;
    } cases[] = {
        {"a streamed body exactly at the cap", "/body", body.size(), "done 300000", true},
        {"an empty body", "/empty", 10, "done 0"},
        {"one byte past the cap", "/body", body.size() - 1, "too_large"},
        {"three redirects", "/hop/2", body.size(), "done 300000", true},
        {"the last redirect allowed", "/hop/4", body.size(), "done 300000", true},
        {"one redirect too many", "/hop/5", body.size(), "too_many_redirects 302"},
        {"a redirect to another scheme", "/ftp", body.size(), "bad_redirect 302"},
        {"a redirect to plain http elsewhere", "/stranger", body.size(), "bad_redirect 302"},
        {"a redirect the caller's rule refuses", "/refused", body.size(), "bad_redirect 302"},
        {"a server error", "/error", body.size(), "refused 500"},
        {"nothing there", "/gone", body.size(), "refused 404"},
        {"the connection cut inside the body", "/cut", body.size(), "broken"},
        {"the connection closed without an answer", "/hang-up", body.size(), "unreachable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "part");
        auto p = plan(c.path, c.limit);
        p.rules.redirect_allowed = no_forbidden;
        std::uint64_t told = 0;
        p.on_piece = [&told](std::string_view piece, std::uint64_t received) {
            told += piece.size();
            EXPECT_EQ(told, received);
        };
        EXPECT_EQ(run(std::move(p)), c.want);
        if (c.file_whole) {
            EXPECT_EQ(told, body.size());
            EXPECT_EQ(testing::read_text(dir / "part"), body);
        }
    }
}

// No file is made for an answer that is not a success, and a file that
// cannot be made or written ends the download with its cause.
TEST_F(Download, TheFileIsMadeOnlyForASuccessAndItsFailuresCarryTheCause) {
    service->route("GET", "/body", [](const DevRequest&) { return DevReply::text(200, "some bytes"); });
    service->route("GET", "/error", [](const DevRequest&) { return DevReply::text(503, "busy"); });
    int opened = 0;
    auto refused = plan("/error", 100);
    refused.open = [&opened]() -> Result<std::unique_ptr<BodyFile>> {
        ++opened;
        return fail("never");
    };
    EXPECT_EQ(run(std::move(refused)), "refused 503");
    EXPECT_EQ(opened, 0);

    struct Full : BodyFile {
        Result<> write(std::string_view) override { return fail("No space left on device"); }
    };
    auto full = plan("/body", 100);
    full.open = []() -> Result<std::unique_ptr<BodyFile>> { return std::make_unique<Full>(); };
    auto job = [](DownloadPlan plan) -> Task<std::string> {
        auto done = co_await download_to_file(std::move(plan));
        co_return done ? "done" : done.error().text;
    };
    EXPECT_EQ(testing::run_task(runtime.executor(), job(std::move(full))), "No space left on device");

    auto unopened = plan("/body", 100);
    unopened.open = []() -> Result<std::unique_ptr<BodyFile>> { return fail("Permission denied"); };
    EXPECT_EQ(testing::run_task(runtime.executor(), job(std::move(unopened))), "Permission denied");
}

// The caller's Authorization reaches the hops on its own origin only.
TEST_F(Download, CredentialsStayWithTheirOrigin) {
    const auto origin_b = "http://localhost:" + std::to_string(service->port());
    service->route("GET", "/same", [](const DevRequest&) { return moved_to("/body"); });
    service->route("GET", "/other", [origin_b](const DevRequest&) { return moved_to(origin_b + "/body"); });
    service->route("GET", "/body", [](const DevRequest&) { return DevReply::text(200, "x"); });
    for (const std::string path : {"/same", "/other"}) {
        service->clear_requests();
        auto p = plan(path, 10);
        set_header(p.request.headers, "Authorization", "Bearer secret");
        ASSERT_EQ(run(std::move(p)), "done 1");
        const auto seen = service->requests();
        ASSERT_EQ(seen.size(), 2u);
        ASSERT_NE(seen[0].header("authorization"), nullptr);
        EXPECT_EQ(seen[1].header("authorization") != nullptr, path == "/same");
    }
}

// Aborting the task that awaits the download ends the transfer at once; the
// file goes with the download's end.
TEST_F(Download, AnAbortEndsTheTransfer) {
    DevReply slow;
    slow.chunks = {{0ms, "first"}, {30s, "never"}};
    service->script("GET", "/slow", slow);
    auto outcome = std::make_shared<std::promise<std::string>>();
    auto received = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto p = plan("/slow", 100);
    p.on_piece = [received](std::string_view, std::uint64_t count) { received->store(count); };
    auto job = [](DownloadPlan plan, std::shared_ptr<std::promise<std::string>> out) -> Task<void> {
        try {
            auto done = co_await download_to_file(std::move(plan));
            out->set_value(done ? "done" : done.error().transport.cancelled ? "cancelled" : describe(done.error()));
        } catch (const std::exception&) {
            out->set_value("cancelled");
        }
    };
    auto handle = spawn(runtime.executor(), job(std::move(p), outcome), "download");
    ASSERT_TRUE(testing::wait_until([&] { return received->load() == 5; }, 20s));
    handle.abort();
    auto future = outcome->get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(future.get(), "cancelled");
}

}  // namespace
}  // namespace tulv::net
