#include "diagnostics/panic.h"

#include <array>
#include <exception>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/identity.h"

namespace tulv::diagnostics::panic {
namespace {

struct TerminateReport {
    log::Logger logger;
    std::function<void()> after;
    std::terminate_handler previous = nullptr;
};

// Set once, before the handler that reads it is installed; never freed.
TerminateReport* g_report = nullptr;
std::once_flag g_installed;

// The text of the exception being handled, when there is one.
std::string current_message() {
    const auto error = std::current_exception();
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

[[noreturn]] void on_terminate() {
    const auto* report = g_report;
    try {
        report_panic(report->logger, current_message());
        log::flush_log();
        if (report->after) report->after();
    } catch (...) {
        // The report itself failed (no memory): the previous handler still runs.
    }
    if (report->previous) report->previous();
    std::abort();
}

}  // namespace

std::string thread_name() {
    if (::syscall(SYS_gettid) == ::getpid()) return "main";
    std::array<char, 64> name{};
    if (pthread_getname_np(pthread_self(), name.data(), name.size()) != 0 || name[0] == '\0') return "unnamed";
    return name.data();
}

std::string location_text(const std::source_location& where) {
    return std::string(where.file_name()) + ":" + std::to_string(where.line());
}

nlohmann::json panic_data(std::string_view location, std::string_view message, std::string_view thread,
                          std::string_view version) {
    return {{"location", location}, {"message", message}, {"thread", thread}, {"version", version}};
}

void report_panic(const log::Logger& logger, std::string_view message, const std::source_location& where) {
    log::write_log_record(logger, log::LogModule::app, log::LogLevel::error, "panic", std::nullopt,
                          panic_data(location_text(where), message, thread_name(), identity::kAppVersion),
                          log::WriteMode::PanicHook);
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
            const auto error = data.find("error");
            report_panic(logger, error != data.end() && error->is_string() ? error->get<std::string>() : "");
            if (upload) upload->start();
        }
        if (inner) inner(severity, event, std::move(data));
    };
}

void install_terminate_report(log::Logger logger, std::function<void()> after) {
    std::call_once(g_installed, [&] {
        g_report = new TerminateReport{std::move(logger), std::move(after), nullptr};
        g_report->previous = std::set_terminate(on_terminate);
    });
}

}  // namespace tulv::diagnostics::panic
