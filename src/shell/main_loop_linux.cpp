#include "shell/main_loop_linux.h"

#include <glib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "log/logger.h"

namespace tulv::shell {
namespace {

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown";
}

void log_failure(std::string_view event, nlohmann::json data) noexcept {
    try {
        log::log_process_event(log::LogLevel::error, event, std::move(data));
    } catch (...) {
        // Logging itself failed (no memory): nothing is left to tell.
    }
}

using Work = std::function<void()>;

gboolean run_posted(gpointer data) {
    try {
        (*static_cast<Work*>(data))();
    } catch (...) {
        log_failure("main_task_failed", {{"error", describe(std::current_exception())}});
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void report_callback_failure(std::string_view callback, std::exception_ptr error) noexcept {
    try {
        log_failure("shell_callback_failed", {{"callback", std::string(callback)}, {"error", describe(error)}});
    } catch (...) {
    }
}

void post_to_main_loop(std::function<void()> work, std::chrono::milliseconds delay) {
    auto free_work = [](gpointer data) { delete static_cast<Work*>(data); };
    if (delay.count() > 0)
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_posted, new Work(std::move(work)),
                           free_work);
    else
        g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Work(std::move(work)), free_work);
}

}  // namespace tulv::shell
