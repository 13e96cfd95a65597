// A process that runs the log uploader on a data folder and stops dead at a
// chosen moment, for a test to kill it there:
//   log_upload_child <data folder> <service url> <moment> <pass|flush> [<first id> <count>]
// Records {"fields":{"i":…}} with ids first..first+count-1 are queued, then
// one pass (or the exit flush, with a 300 ms pass) runs. At the moment
// ("merged", "sent", "kept", "flushed") it prints "at <moment>" and waits
// for the kill; when the run ends without reaching it, it prints "done".
// The route table must already be in the data folder.
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/runtime.h"
#include "diagnostics/log_upload.h"
#include "log/logger.h"
#include "log/upload.h"
#include "net/http_client.h"
#include "net/routes.h"
#include "net/service_context.h"

#include "fake_service_host.h"

using namespace tulv;

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fputs("usage: log_upload_child <data folder> <service url> <moment> <pass|flush> [<first> <count>]\n",
                   stderr);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const std::string url = argv[2];
    const std::string moment = argv[3];
    const bool flush = std::string(argv[4]) == "flush";
    const int first = argc > 6 ? std::stoi(argv[5]) : 0;
    const int count = argc > 6 ? std::stoi(argv[6]) : 0;

    const auto logger = log::init_logger(root);
    Runtime runtime{2, 2};
    auto http = net::make_client(runtime.executor(), net::service_client_config());
    if (!http) {
        std::fprintf(stderr, "no client: %s\n", http.error().c_str());
        return 1;
    }
    auto context = std::make_shared<net::ServiceContext>();
    context->data_dir = root;
    context->routes = std::make_shared<net::routes::RouteTable>(root);
    context->logger = logger;
    context->executor = runtime.executor();
    context->service_http = *http;
    context->host = std::make_shared<tulv::testing::FakeServiceHost>(net::SavedSignIn{url, "tok-1"});
    {
        auto queue = log::upload::upload_queue_lock();
        for (int i = first; i < first + count; ++i)
            queue->records.push_back({{"category", "app"}, {"event", "e"}, {"fields", {{"i", i}}},
                                      {"level", "warning"}, {"msg", ""}, {"time", "2026-01-01T00:00:00.000Z"}});
    }
    struct Child final : diagnostics::log_upload::Destination, diagnostics::log_upload::Timing {
        Child(std::shared_ptr<net::ServiceContext> context, std::string moment)
            : context(std::move(context)), moment(std::move(moment)) {}
        net::ServiceHandle service() override { return context; }
        Task<std::string> install_id() override { co_return std::string(); }
        Task<void> sleep(std::chrono::steady_clock::duration wait) override { return sleep_for(wait); }
        std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
        void at(std::string_view reached) override {
            if (reached != moment) return;
            std::printf("at %s\n", moment.c_str());
            std::fflush(stdout);
            // Stopped dead: only the kill ends the process now.
            for (;;) ::pause();
        }

        std::shared_ptr<net::ServiceContext> context;
        std::string moment;
    } child(context, moment);
    diagnostics::log_upload::Uploader uploader({
        .data_dir = root,
        .logger = logger,
        .blocking = runtime.blocking_executor(),
        .destination = child,
        .timing = child,
    });
    auto run = flush ? uploader.flush_log_upload(std::chrono::milliseconds(300)) : uploader.upload_logs();
    auto done = asio::co_spawn(runtime.executor(), std::move(run), asio::use_future);
    done.get();
    std::puts("done");
    std::fflush(stdout);
    runtime.stop();
    return 0;
}
