// The panic report: a fault that ends a thread's or the process's ordinary
// course is written as the error event `panic` (module `app`) with where it
// happened, what it said, on which thread, and the program's version. The
// record is written without waiting for any lock the faulting thread might
// itself hold (the log's panic mode), so a fault inside the log cannot hang.
//
// `std::terminate` is reported by a handler installed in front of the one
// before it, which still runs afterwards. Fatal signals are not reported:
// nothing that writes JSON or a file is safe inside a signal handler.
//
// Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <source_location>
#include <string>
#include <string_view>

#include "base/runtime.h"
#include "log/logger.h"

namespace tulv::diagnostics::panic {

// The calling thread's name: "main" for the process's first thread, its
// own name otherwise, "unnamed" when it has none.
std::string thread_name();

// "file:line" of a place in the source, without the column.
std::string location_text(const std::source_location& where);

// The event's data: `location`, `message`, `thread`, `version`.
nlohmann::json panic_data(std::string_view location, std::string_view message, std::string_view thread,
                          std::string_view version);

// Writes `panic` for a fault at `where` with `message` (the exception's text,
// or empty), on the calling thread.
void report_panic(const log::Logger& logger, std::string_view message,
                  const std::source_location& where = std::source_location::current());

// The upload pass a panic starts so that its record reaches the service.
// Empty until the setup step publishes the uploader (once); a panic before
// that only writes its line. Any thread.
class PanicUpload {
public:
    // Starts one pass on the runtime without waiting for it. The pass keeps
    // `alive` until it has ended; dropping it is the end signal.
    using Start = std::function<void(std::shared_ptr<void> alive)>;

    // The first call wins.
    void publish(Start start);
    // Starts a pass; the caller goes on at once.
    void start() const;
    // Starts a pass and blocks the calling thread until it has ended, at
    // most `limit`. Returns at once when nothing is published.
    void start_and_wait(std::chrono::milliseconds limit) const;

private:
    std::shared_ptr<const Start> current() const;
    std::atomic<std::shared_ptr<const Start>> m_start;
};

// How long a panic waits for its upload before it goes on.
inline constexpr std::chrono::milliseconds kPanicUploadWait{2'000};

// `inner`, and before it, for each task whose failure escaped it (the
// runtime's "task_failed"), a `panic` record with the failure's text. With
// `upload`, a pass is started for the record; the worker that reports the
// failure does not wait for it.
RuntimeReport with_task_panics(log::Logger logger, RuntimeReport inner, std::shared_ptr<PanicUpload> upload = {});

// Installs the terminate report once per process: it writes `panic` with the
// escaping exception's text (when there is one), waits at most 2 s for the
// line to reach its file, runs `after` (nothing when empty; the upload pass
// of the queued records joins here) and then the handler installed before.
// A second call changes nothing.
void install_terminate_report(log::Logger logger, std::function<void()> after = {});

}  // namespace tulv::diagnostics::panic
