#include "pet/pet_window.h"


#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/source_place.h"
#include "base/threads.h"
#include "base/exception_text.h"
#include "log/logger.h"
#include "pet/sleeper.h"

namespace tulv::pet {
namespace {

// Runs a thread's body. An exception leaving a thread's function ends the
// whole process: it ends this one thread instead, in the log, and the thread
// still counts as finished, so it is joined like any other.
void run_guarded(const std::string& name, const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (...) {
        try {
            log::log_process_event(log::LogLevel::error, "pet_thread_failed",
                                   {{"thread", name}, {"error", current_exception_text()}});
        } catch (...) {
            // Logging itself failed (no memory): nothing is left to tell.
        }
    }
}

}  // namespace

PetWindow::PetWindow(WaitClock& save_clock) : save_clock(save_clock), m_sleeper(std::make_shared<Sleeper>()) {}

PetWindow::~PetWindow() { stop_and_join(); }

Result<> PetWindow::start_thread(std::string name, std::function<void()> body) {
    std::lock_guard lock(m_threads_mutex);
    if (m_stopped) return fail(std::string(kStopping));
    // Each drag has its own thread; the finished ones are joined here, so
    // the list holds only threads that may still run.
    std::erase_if(m_threads, [](Running& r) {
        if (!r.finished->load()) return false;
        r.thread.join();
        return true;
    });
    try {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([name = std::move(name), body = std::move(body), finished] {
            threads::name_this_thread(name);
            mark_thread_start();
            run_guarded(name, body);
            finished->store(true);
        });
        m_threads.push_back({std::move(thread), std::move(finished)});
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return {};
}

void PetWindow::stop_and_join() {
    m_sleeper->stop();
    std::vector<Running> threads;
    {
        std::lock_guard lock(m_threads_mutex);
        m_stopped = true;
        threads.swap(m_threads);
    }
    for (auto& r : threads)
        if (r.thread.joinable()) r.thread.join();
}

}  // namespace tulv::pet
