#include "diagnostics/panic.h"

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/exception_text.h"
#include "base/identity.h"
#include "base/source_place.h"
#include "base/threads.h"

namespace tulv::diagnostics::panic {
namespace {

using Clock = std::chrono::steady_clock;

struct ProcessReport {
    log::Logger logger;
    std::shared_ptr<PanicUpload> upload;
    std::terminate_handler previous = nullptr;
};

// Set once, before the handler that reads it is installed; never freed.
std::atomic<ProcessReport*> g_report{nullptr};
std::once_flag g_installed;

[[noreturn]] void on_terminate() {
    const auto* report = g_report.load();
    try {
        // One bound for the line and the upload together: a hung service
        // must not hold the ending process longer.
        const auto until = Clock::now() + kPanicUploadWait;
        const auto error = std::current_exception();
        // Without a throw site, the work that ended: as a task's fault is
        // named by where the task was started.
        const auto location = panic_location(error, "thread " + thread_name(), thread_start());
        report_panic(report->logger, exception_message(error), location);
        log::flush_log(kPanicUploadWait);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (report->upload && left.count() > 0) report->upload->start_and_wait(left);
    } catch (...) {
        // The report itself failed (no memory): the previous handler still runs.
    }
    if (report->previous) report->previous();
    std::abort();
}

}  // namespace

std::string thread_name() {
    // Not the system's name: a thread inherits its creator's, and one the
    // program never named is "unnamed", not named after the program.
    if (const auto& given = threads::given_thread_name(); !given.empty()) return given;
    if (::syscall(SYS_gettid) == ::getpid()) return "main";
    return "unnamed";
}

nlohmann::json panic_data(std::string_view location, std::string_view message, std::string_view thread,
                          std::string_view version) {
    return {{"location", location}, {"message", message}, {"thread", thread}, {"version", version}};
}

std::string panic_location(const std::exception_ptr& error, std::string_view what, std::string_view place) {
    if (auto thrown = throw_site(error); !thrown.empty()) return thrown;
    if (place.empty()) return std::string(what);
    return std::string(what) + " from " + std::string(place);
}

void report_panic(const log::Logger& logger, std::string_view message, std::string_view location) {
    log::write_log_record(logger, log::LogModule::app, log::LogLevel::error, "panic", std::nullopt,
                          panic_data(location, message, thread_name(), identity::kAppVersion),
                          log::WriteMode::panic_hook);
}

void PanicUpload::publish(Start start) {
    std::shared_ptr<const Start> none;
    m_start.compare_exchange_strong(none, std::make_shared<const Start>(std::move(start)));
}

std::shared_ptr<const PanicUpload::Start> PanicUpload::current() const { return m_start.load(); }

void PanicUpload::start() const {
    if (const auto start = current()) (*start)(std::make_shared<int>(0));
}

void PanicUpload::start_and_wait(std::chrono::milliseconds limit) const {
    const auto start = current();
    if (!start) return;
    // The promise is kept by the pass; when its last holder lets go (the pass
    // ended, or the runtime dropped it unstarted) the future is ready.
    struct Ended {
        std::promise<void> promise;
        ~Ended() { promise.set_value(); }
    };
    auto ended = std::make_shared<Ended>();
    auto future = ended->promise.get_future();
    (*start)(std::move(ended));
    future.wait_for(limit);
}

RuntimeReport with_task_panics(log::Logger logger, RuntimeReport inner, std::shared_ptr<PanicUpload> upload) {
    return [logger = std::move(logger), inner = std::move(inner), upload = std::move(upload)](
               RuntimeSeverity severity, std::string_view event, nlohmann::json data) {
        if (event == "task_failed") {
            const auto text = [&](const char* key) { return data.value(key, std::string()); };
            auto location = text("thrownAt");
            if (location.empty()) location = panic_location(nullptr, "task " + text("task"), text("spawnedAt"));
            report_panic(logger, text("error"), location);
            if (upload) upload->start();
        }
        if (inner) inner(severity, event, std::move(data));
    };
}

void install_panic_report(log::Logger logger, std::shared_ptr<PanicUpload> upload) {
    std::call_once(g_installed, [&] {
        auto* report = new ProcessReport{std::move(logger), std::move(upload), nullptr};
        g_report.store(report);
        report->previous = std::set_terminate(on_terminate);
    });
}

void report_caught_panic(std::string_view message, std::string_view location) {
    const auto* report = g_report.load();
    if (!report) return;
    report_panic(report->logger, message, location);
    if (report->upload) report->upload->start();
}

}  // namespace tulv::diagnostics::panic
