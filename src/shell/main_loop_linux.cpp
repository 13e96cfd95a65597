#include "shell/main_loop_linux.h"

#include <glib.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>

#include "base/exception_text.h"
#include "base/source_place.h"
#include "log/logger.h"

namespace tulv::shell {
namespace {

std::atomic<FailureReport> g_failure_report{nullptr};

// The log line says "unknown" where there is no text; `origin` tells where
// the failed work came from when the exception does not.
void report_failure(std::string_view event, nlohmann::json data, std::exception_ptr error,
                    const std::string& origin) noexcept {
    try {
        const auto message = exception_message(error);
        data["error"] = message.empty() ? "unknown" : message;
        log::log_process_event(log::LogLevel::error, event, std::move(data));
        if (const auto report = g_failure_report.load()) {
            const auto thrown = throw_site(error);
            report(message, thrown.empty() ? origin : thrown);
        }
    } catch (...) {
        // Logging itself failed (no memory): nothing is left to tell.
    }
}

struct Posted {
    std::function<void()> work;
    std::source_location where;
};

gboolean run_posted(gpointer data) {
    auto* posted = static_cast<Posted*>(data);
    try {
        posted->work();
    } catch (...) {
        report_failure("main_task_failed", nlohmann::json::object(), std::current_exception(),
                       "main-loop work from " + source_place(posted->where));
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void set_main_loop_failure_report(FailureReport report) { g_failure_report.store(report); }

void report_callback_failure(std::string_view callback, std::exception_ptr error) noexcept {
    try {
        report_failure("shell_callback_failed", {{"callback", std::string(callback)}}, error,
                       "callback " + std::string(callback));
    } catch (...) {
    }
}

void post_to_main_loop(std::function<void()> work, std::chrono::milliseconds delay, std::source_location where) {
    auto free_work = [](gpointer data) { delete static_cast<Posted*>(data); };
    auto* posted = new Posted{std::move(work), where};
    if (delay.count() > 0)
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_posted, posted, free_work);
    else
        g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted, free_work);
}

}  // namespace tulv::shell
