// The panic report: a fault that ends a thread's or the process's ordinary
// course is written as the error event `panic` (module `app`) with where it
// came from, what it said, on which thread, and the program's version. The
// record is written without waiting for any lock the faulting thread might
// itself hold (the log's panic mode), so a fault inside the log cannot hang.
//
// Faults come from four places: an exception escaping a task of the runtime
// (`with_task_panics`), one that a catch-all of a named thread or of the main
// loop stopped (`report_caught_panic`), and `std::terminate`, reported by a
// handler installed in front of the one before it, which still runs
// afterwards. Fatal signals are not reported: nothing that writes JSON or a
// file is safe inside a signal handler.
//
// `location` is the throw site when the exception carries one, else where
// the failed work was started ("task <name> from <path>:<line>", or for the
// terminate report "thread <name> from <path>:<line>", where the thread
// marked its start), paths relative to the source root.
//
// Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/runtime.h"
#include "log/logger.h"

namespace tulv::diagnostics::panic {

// The calling thread's name: "main" for the process's first thread, its
// own name otherwise, "unnamed" when it has none.
std::string thread_name();

// The event's data: `location`, `message`, `thread`, `version`.
nlohmann::json panic_data(std::string_view location, std::string_view message, std::string_view thread,
                          std::string_view version);

// A fault's message is `exception_message` (base/exception_text.h): a
// standard exception's text, else empty. Where it came from: the
// exception's throw site when it carries one, else "<what> from <place>"
// (`place` the start of the work that failed, as `source_place` writes it),
// else `what` alone.
std::string panic_location(const std::exception_ptr& error, std::string_view what, std::string_view place = {});

// Writes `panic` for a fault from `location` with `message`, on the calling
// thread.
void report_panic(const log::Logger& logger, std::string_view message, std::string_view location);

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

// How long a panic waits, in all, for its line and its upload before it
// goes on.
inline constexpr std::chrono::milliseconds kPanicUploadWait{2'000};

// `inner`, and before it, for each task whose failure escaped it (the
// runtime's "task_failed"), a `panic` record with the failure's text and
// origin. With `upload`, a pass is started for the record; the worker that
// reports the failure does not wait for it.
RuntimeReport with_task_panics(log::Logger logger, RuntimeReport inner, std::shared_ptr<PanicUpload> upload = {});

// Installs the process's panic report once: the terminate report (it writes
// `panic` with the escaping exception's text, when there is one, and waits
// at most 2 s in all for the line to reach its file and for the upload pass
// of `upload`; then the handler installed before runs) and the report of
// `report_caught_panic`. A second call changes nothing.
void install_panic_report(log::Logger logger, std::shared_ptr<PanicUpload> upload = {});

// A fault that a catch-all stopped (a named thread's, the main loop's): its
// `panic` record, and an upload pass started without waiting for it, so the
// main loop may call it. Nothing before `install_panic_report`.
void report_caught_panic(std::string_view message, std::string_view location);

}  // namespace tulv::diagnostics::panic
