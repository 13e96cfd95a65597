// The log uploader against the development service's log intake over real
// sockets: what each answer does to a batch, the pending file's merge without
// loss, the exit flush against a hanging service, and a panic's upload.
#include "diagnostics/log_upload.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <csignal>
#include <set>
#include <sys/wait.h>

#include "base/runtime.h"
#include "diagnostics/panic.h"
#include "log/upload.h"
#include "net/gateway_env.h"
#include "support/dev_service.h"
#include "support/dev_service_diagnostics.h"
#include "support/line_child.h"
#include "support/run_task.h"
#include "support/test_helpers.h"

namespace tulv::diagnostics::log_upload {
namespace {

using nlohmann::json;
using testing::DevLogAnswer;
using namespace std::chrono_literals;

json record(int i) {
    return {{"category", "app"},  {"event", "e"},  {"fields", {{"i", i}}},
            {"level", "warning"}, {"msg", ""},     {"time", "2026-01-01T00:00:00.000Z"}};
}

std::vector<int> ids_of(const std::vector<json>& records) {
    std::vector<int> out;
    for (const auto& r : records) out.push_back(r["fields"]["i"].get<int>());
    return out;
}

std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
}

void reset_queue() {
    auto queue = log::upload::upload_queue_lock();
    queue->records.clear();
    queue->overflow.clear();
    queue->pending_loaded = false;
    queue->last_pass.reset();
}

void queue_records(const std::vector<int>& ids) {
    auto queue = log::upload::upload_queue_lock();
    for (int i : ids) queue->records.push_back(record(i));
}

std::vector<int> queued_ids() {
    auto queue = log::upload::upload_queue_lock();
    return ids_of({queue->records.begin(), queue->records.end()});
}

std::vector<json> pending_records(const std::filesystem::path& path) {
    std::vector<json> out;
    if (!std::filesystem::exists(path)) return out;
    // A line that is not a record is nobody's: the uploader skips it too.
    for (const auto& line : testing::read_lines(path))
        if (auto parsed = json::parse(line, nullptr, false); parsed.is_object()) out.push_back(std::move(parsed));
    return out;
}

void write_pending(const std::filesystem::path& path, const std::vector<int>& ids, std::string extra = {}) {
    std::string text;
    for (int i : ids) text += record(i).dump() + "\n";
    testing::write_file(path, text + extra);
}

// The service context the test made and a fixed install id.
struct TestDestination final : Destination {
    net::ServiceHandle service() override { return context; }
    Task<std::string> install_id() override { co_return "install-1"; }

    std::shared_ptr<net::ServiceContext> context;
};

class LogUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_queue();
        auto started = testing::DevService::start({});
        ASSERT_TRUE(started) << started.error();
        service = std::move(*started);
        intake = std::make_unique<testing::DevLogIntake>(testing::add_diagnostics_endpoints(*service));
        http = *net::make_client(runtime.executor(), net::service_client_config());
        env.ship(json::array({{{"id", "dev"}, {"url", service->url()}}}));
        env.sign_in = net::SavedSignIn{service->url(), "tok-1"};
        context = env.make_service(http);
        destination.context = context;
        uploader = std::make_unique<Uploader>(wiring());
    }

    // A fresh start's uploader of this data folder and service.
    Wiring wiring() {
        return Wiring{
            .data_dir = env.dir.path(),
            .logger = *context->logger,
            .blocking = runtime.blocking_executor(),
            .destination = destination,
        };
    }
    void TearDown() override {
        runtime.stop();
        reset_queue();
    }

    void pass() { testing::run_task(runtime.executor(), uploader->upload_logs()); }
    std::filesystem::path pending_path() const { return pending_logs_path(env.dir.path()); }

    Runtime runtime{2, 2};
    testing::GatewayEnv env;
    std::unique_ptr<testing::DevService> service;
    std::unique_ptr<testing::DevLogIntake> intake;
    std::shared_ptr<net::Client> http;
    std::shared_ptr<net::ServiceContext> context;
    TestDestination destination;
    std::unique_ptr<Uploader> uploader;
};

TEST_F(LogUploadTest, EachAnswerDeliversKeepsPutsBackOrDropsTheBatch) {
    struct Case {
        const char* name;
        std::optional<DevLogAnswer> answer;  // none: nobody is signed in
        std::size_t requests;
        std::size_t delivered;
        std::size_t pending;
        std::size_t left_queued;
        const char* logged;  // the uploader's event, "" for none
    };
    const Case cases[] = {
        {"delivered", DevLogAnswer::ok, 3, 450, 0, 0, ""},
        {"5xx", DevLogAnswer::unavailable, 3, 0, 450, 0, "log_upload_failed"},
        {"401 signature", DevLogAnswer::signature, 3, 0, 0, 0, "log_upload_rejected"},
        {"401 plain", DevLogAnswer::unauthorized, 1, 0, 0, 450, ""},
        {"403", DevLogAnswer::forbidden, 1, 0, 0, 450, ""},
        {"not signed in", std::nullopt, 0, 0, 0, 450, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_queue();
        std::filesystem::remove(pending_path());
        const auto before_requests = intake->requests();
        const auto before_entries = intake->entries().size();
        const auto before_log = env.log_lines().size();
        if (c.answer) {
            intake->answer_with(*c.answer);
            env.sign_in = net::SavedSignIn{service->url(), "tok-1"};
        } else {
            env.sign_in = std::nullopt;
        }
        queue_records(range(0, 450));
        pass();

        EXPECT_EQ(intake->requests() - before_requests, c.requests);
        const auto entries = intake->entries();
        const std::vector<json> delivered(entries.begin() + static_cast<std::ptrdiff_t>(before_entries), entries.end());
        EXPECT_EQ(ids_of(delivered), range(0, static_cast<int>(c.delivered)));
        EXPECT_EQ(ids_of(pending_records(pending_path())), range(0, static_cast<int>(c.pending)));
        EXPECT_EQ(queued_ids(), range(0, static_cast<int>(c.left_queued))) << "back at the head, in order";

        const auto lines = env.log_lines();
        std::vector<json> own(lines.begin() + static_cast<std::ptrdiff_t>(before_log), lines.end());
        std::erase_if(own, [](const json& l) { return !l.value("event", "").starts_with("log_upload"); });
        if (*c.logged == '\0') {
            EXPECT_TRUE(own.empty()) << json(own).dump();
        } else {
            ASSERT_EQ(own.size(), 3u);
            EXPECT_EQ(own[0]["event"], c.logged);
            EXPECT_EQ(own[0]["level"], "warn");
            EXPECT_EQ(own[0]["data"]["entries"], 200);
            EXPECT_EQ(own[2]["data"]["entries"], 50);
            EXPECT_TRUE(own[0]["data"].contains("status"));
        }
    }
}

TEST_F(LogUploadTest, ABatchCarriesTheDeviceAndItsRecordsOldestFirst) {
    queue_records(range(0, 3));
    pass();
    const auto seen = service->requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto body = json::parse(seen[0].body);
    EXPECT_EQ(seen[0].path, "/api/diagnostics/logs");
    EXPECT_EQ(*seen[0].header("authorization"), "Bearer tok-1");
    const auto& device = body["device"];
    EXPECT_EQ(device["installId"], "install-1");
    EXPECT_EQ(device["platform"], "linux");
    EXPECT_EQ(device["buildType"], "release");
    EXPECT_EQ(device["appVersion"], device["build"]);
    EXPECT_TRUE(device["os"].get<std::string>().starts_with("Linux"));
    EXPECT_EQ(ids_of(body["entries"].get<std::vector<json>>()), range(0, 3));
}

TEST_F(LogUploadTest, AFailedSendKeepsTheBatchInThePendingFile) {
    // A port nobody listens on: the connection is refused.
    const auto dead = service->url();
    service.reset();
    env.ship(json::array({{{"id", "dev"}, {"url", dead}}}));
    env.sign_in = net::SavedSignIn{dead, "tok-1"};
    queue_records(range(0, 5));
    pass();
    EXPECT_EQ(ids_of(pending_records(pending_path())), range(0, 5));
    const auto failed = env.find_log("log_upload_failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["data"]["entries"], 5);
    EXPECT_FALSE((*failed)["data"]["error"].get<std::string>().empty());
    EXPECT_EQ((*failed)["data"]["error"].get<std::string>().find("/api/diagnostics/logs"), std::string::npos);
}

TEST_F(LogUploadTest, APendingFileLargerThanTheQueueIsDeliveredWholeOverPasses) {
    write_pending(pending_path(), range(0, 2'500), "not json\n");
    queue_records(range(10'000, 10'010));

    // The queue had room for 1,990 file records beside its 10; the rest
    // stays in the file until the queue has drained, then comes in the same
    // pass. The file holds every line not yet delivered at every moment.
    intake->answer_with(DevLogAnswer::unauthorized);
    pass();
    EXPECT_EQ(queued_ids().size(), 2'000u);
    EXPECT_EQ(ids_of(pending_records(pending_path())), range(0, 2'500));
    EXPECT_FALSE(log::upload::upload_queue_lock()->pending_loaded);

    intake->answer_with(DevLogAnswer::ok);
    pass();
    const auto delivered = ids_of(intake->entries());
    std::vector<int> want = range(0, 2'500);
    for (int i : range(10'000, 10'010)) want.push_back(i);
    EXPECT_EQ(std::multiset<int>(delivered.begin(), delivered.end()), std::multiset<int>(want.begin(), want.end()));
    EXPECT_FALSE(std::filesystem::exists(pending_path()));
    EXPECT_TRUE(log::upload::upload_queue_lock()->pending_loaded);
}

TEST_F(LogUploadTest, FileRecordsStayInTheFileUntilTheServiceHasThem) {
    write_pending(pending_path(), range(0, 300));
    intake->answer_with(DevLogAnswer::unavailable);
    pass();
    // Kept in place, not written twice.
    EXPECT_EQ(ids_of(pending_records(pending_path())), range(0, 300));

    queue_records(range(1'000, 1'010));
    intake->answer_with(DevLogAnswer::unauthorized);
    pass();
    // Put back for a sign-in: still in the file, also in the queue.
    EXPECT_EQ(ids_of(pending_records(pending_path())), range(0, 300));
    EXPECT_EQ(queued_ids().size(), 310u);

    // The exit flush adds only the records the file does not hold.
    testing::run_task(runtime.executor(), uploader->flush_log_upload(1s));
    std::vector<int> want = range(0, 300);
    for (int i : range(1'000, 1'010)) want.push_back(i);
    EXPECT_EQ(ids_of(pending_records(pending_path())), want);
    EXPECT_TRUE(queued_ids().empty());
}

// A record written in another JSON form than the program's (spaces, another
// member order) is kept and rewritten in the compact form, so it leaves the
// file once delivered; lines that are no record are dropped, and said so.
TEST_F(LogUploadTest, ARecordInAnotherFormIsKeptAndWhatIsNoRecordIsLogged) {
    const std::string spaced = R"({"time": "2026-01-01T00:00:00.000Z", "msg": "", "level": "warning", )"
                               R"("fields": {"i": 1}, "event": "e", "category": "app"})";
    write_pending(pending_path(), {0}, spaced + "\nnot json\n[1, 2]\n");
    intake->answer_with(DevLogAnswer::unavailable);
    pass();
    EXPECT_EQ(testing::read_lines(pending_path()), (std::vector<std::string>{record(0).dump(), record(1).dump()}));
    const auto dropped = env.find_log("log_upload_pending_failed");
    ASSERT_TRUE(dropped);
    EXPECT_EQ((*dropped)["data"]["error"], "待上传日志中有 2 行不是有效记录，已丢弃。");

    intake->answer_with(DevLogAnswer::ok);
    pass();
    EXPECT_EQ(ids_of(intake->entries()), range(0, 2));
    EXPECT_FALSE(std::filesystem::exists(pending_path()));
}

TEST_F(LogUploadTest, AppendsDropWholeOldestLinesPastOneMebibyte) {
    // Records of about 1 KiB: 1,040 of them fill the file to the bound.
    const std::string filler(1'000, 'x');
    std::vector<Record> big;
    for (int i = 0; i < 1'040; ++i) big.push_back(json{{"fields", {{"i", i}}}, {"msg", filler}});
    uploader->pending().keep(big);
    std::vector<Record> more;
    for (int i = 1'040; i < 1'042; ++i) more.push_back(json{{"fields", {{"i", i}}}, {"msg", filler}});
    uploader->pending().keep(more);

    const auto size = std::filesystem::file_size(pending_path());
    EXPECT_LE(size, kPendingLimit);
    const auto kept = ids_of(pending_records(pending_path()));
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), 1'041);
    EXPECT_GT(kept.front(), 0) << "the oldest went";
    EXPECT_GT(size + 2 * (big[0].dump().size() + 1), kPendingLimit) << "no more than needed went";
}

TEST_F(LogUploadTest, AtExitAHangingServiceHoldsOnlyItsOwnPassAndNothingIsLost) {
    intake->answer_with(DevLogAnswer::hang);
    queue_records(range(0, 300));
    const auto started = std::chrono::steady_clock::now();
    testing::run_task(runtime.executor(), uploader->flush_log_upload(300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // The batch in flight at the bound went back before the rest was kept.
    EXPECT_EQ(ids_of(pending_records(pending_path())), range(0, 300));
    EXPECT_TRUE(queued_ids().empty());
}

TEST_F(LogUploadTest, RecordsPushedOutByTheCapGoToTheFile) {
    auto line = [](int i) {
        return json{{"timestampMs", 1'700'000'000'000LL + i}, {"level", "warn"}, {"event", "e"},
                    {"module", "app"}, {"data", {{"i", i}}}};
    };
    for (int i = 0; i < 2'010; ++i) log::upload::queue_upload_record(line(i), log::upload::UploadMode::queue);
    intake->answer_with(DevLogAnswer::unauthorized);
    pass();
    EXPECT_EQ(ids_of(pending_records(pending_path())), range(0, 10));
    EXPECT_EQ(queued_ids().size(), 2'000u);
}

TEST_F(LogUploadTest, TheScheduleWaitsForTwoHundredOrAMinute) {
    struct Case {
        int waiting;
        std::chrono::seconds since_last_pass;
        bool pending_file;  // left by an earlier run
        bool runs;
    };
    const Case cases[] = {{150, 55s, false, false}, {150, 60s, false, true}, {200, 0s, false, true},
                          {0, 600s, false, false},  {0, 5s, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.waiting) + " after " + std::to_string(c.since_last_pass.count()) + " s" +
                     (c.pending_file ? " with a pending file" : ""));
        reset_queue();
        std::filesystem::remove(pending_path());
        // Only a pass of a process that has not merged a file yet reads it.
        log::upload::upload_queue_lock()->pending_loaded = !c.pending_file;
        if (c.pending_file) write_pending(pending_path(), {1});
        queue_records(range(0, c.waiting));
        const auto before = intake->requests();
        // The first check comes after the given time; the second ends the loop.
        struct Stepped final : Timing {
            explicit Stepped(std::chrono::seconds step) : step(step) {}
            Task<void> sleep(std::chrono::steady_clock::duration) override {
                if (++sleeps > 1) throw std::runtime_error("stop");
                clock += step;
                co_return;
            }
            std::chrono::steady_clock::time_point now() override { return clock; }
            void at(std::string_view) override {}

            std::chrono::seconds step;
            std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();
            int sleeps = 0;
        } stepped(c.since_last_pass);
        Wiring timed{.data_dir = env.dir.path(),
                     .logger = *context->logger,
                     .blocking = runtime.blocking_executor(),
                     .destination = destination,
                     .timing = stepped};
        Uploader looped(std::move(timed));
        EXPECT_THROW(testing::run_task(runtime.executor(), looped.log_upload_loop()), std::runtime_error);
        EXPECT_EQ(intake->requests() > before, c.runs);
    }
}

TEST_F(LogUploadTest, APanicInATaskReachesTheServiceWithinTwoSeconds) {
    auto upload = std::make_shared<panic::PanicUpload>();
    upload->publish(panic_pass_starter(*uploader, runtime.executor()));
    Runtime faulty{1, 1, panic::with_task_panics(*context->logger, {}, upload)};
    const auto started = std::chrono::steady_clock::now();
    spawn(faulty.executor(), []() -> Task<void> {
        throw std::runtime_error("the thing broke");
        co_return;
    }(), "breaks");
    const auto entries = intake->wait_for_entries(1, 2s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["event"], "panic");
    EXPECT_EQ(entries[0]["level"], "error");
    EXPECT_NE(entries[0]["msg"].get<std::string>().find("the thing broke"), std::string::npos);
    EXPECT_TRUE(entries[0]["fields"].contains("location"));
    faulty.stop();
}

TEST_F(LogUploadTest, AProgramKilledInAPassLosesNoRecordOfItsPendingFile) {
    struct Case {
        const char* moment;
        const char* run;
        DevLogAnswer answer;
        std::vector<int> file;    // the pending file at start
        std::vector<int> queued;  // records only in memory at start
    };
    auto with = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"merged", "pass", DevLogAnswer::ok, range(0, 450), {}},
        // The service has the first batch; the file still holds it.
        {"sent", "pass", DevLogAnswer::ok, range(0, 450), {}},
        {"kept", "pass", DevLogAnswer::unavailable, range(0, 100), range(1'000, 1'100)},
        {"flushed", "flush", DevLogAnswer::hang, range(0, 100), range(1'000, 1'300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        reset_queue();
        std::filesystem::remove(pending_path());
        write_pending(pending_path(), c.file);
        const auto before = intake->entries().size();
        intake->answer_with(c.answer);
        {
            testing::LineChild child({testing::support_program("log_upload_child"), env.dir.path().string(),
                                      service->url(), c.moment, c.run,
                                      std::to_string(c.queued.empty() ? 0 : c.queued.front()),
                                      std::to_string(c.queued.size())});
            ASSERT_TRUE(child.started());
            ASSERT_TRUE(child.wait_line("at " + std::string(c.moment))) << "the child never reached the moment";
            ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
        }
        // The next start: a fresh uploader, an empty queue, a service that answers.
        reset_queue();
        intake->answer_with(DevLogAnswer::ok);
        Uploader restarted(wiring());
        for (int i = 0; i < 3 && std::filesystem::exists(pending_path()); ++i)
            testing::run_task(runtime.executor(), restarted.upload_logs());

        const auto entries = intake->entries();
        const auto delivered = ids_of(std::vector<json>(entries.begin() + static_cast<std::ptrdiff_t>(before), entries.end()));
        std::set<int> got(delivered.begin(), delivered.end());
        for (int i : ids_of(pending_records(pending_path()))) got.insert(i);
        const auto all = with(c.file, c.queued);
        EXPECT_EQ(got, std::set<int>(all.begin(), all.end()));
        EXPECT_FALSE(std::filesystem::exists(pending_path()));
    }
}

TEST(PanicUpload, WaitsForThePassAtMostItsLimit) {
    panic::PanicUpload unpublished;
    const auto t0 = std::chrono::steady_clock::now();
    unpublished.start_and_wait(5s);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << "nothing published: no wait";

    // A pass that never ends holds the wait only to its limit.
    std::shared_ptr<void> stuck;
    panic::PanicUpload never;
    never.publish([&stuck](std::shared_ptr<void> alive) { stuck = std::move(alive); });
    const auto t1 = std::chrono::steady_clock::now();
    never.start_and_wait(200ms);
    EXPECT_GE(std::chrono::steady_clock::now() - t1, 200ms);

    // A pass that ends at once ends the wait at once.
    panic::PanicUpload quick;
    quick.publish([](std::shared_ptr<void>) {});
    const auto t2 = std::chrono::steady_clock::now();
    quick.start_and_wait(5s);
    EXPECT_LT(std::chrono::steady_clock::now() - t2, 1s);
}

TEST(DeviceFactsText, NamesTheSystemWithWhatCanBeRead) {
    struct Case {
        std::optional<std::string_view> version;
        std::optional<std::string_view> kernel;
        std::string want;
    };
    const Case cases[] = {{"12", "6.1.0-18-amd64", "Linux 12 (6.1.0-18-amd64)"},
                          {std::nullopt, "6.1.0", "Linux (6.1.0)"},
                          {"24.04", std::nullopt, "Linux 24.04"},
                          {std::nullopt, std::nullopt, "Linux"}};
    for (const auto& c : cases) EXPECT_EQ(os_text(c.version, c.kernel), c.want);
    EXPECT_EQ(os_release_version("NAME=\"Debian\"\nVERSION_ID=\"12\"\nID=debian\n"), "12");
    EXPECT_EQ(os_release_version("VERSION_ID=24.04\n"), "24.04");
    EXPECT_EQ(os_release_version("ID=arch\n"), std::nullopt);
}

}  // namespace
}  // namespace tulv::diagnostics::log_upload
