#include "diagnostics/sampler.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "base/exception_text.h"
#include "base/source_place.h"
#include "base/threads.h"
#include "diagnostics/context.h"
#include "diagnostics/panic.h"
#include "diagnostics/reports.h"
#include "diagnostics/usage.h"
#include "log/logger.h"

namespace tulv::diagnostics::sampler {
namespace {

void write_last_summary(Guarded<perf::Figures>& figures, Hooks& hooks) {
    std::optional<std::pair<perf::Figures, std::uint64_t>> closed;
    {
        auto lock = figures.lock();
        if (!lock) return;
        const auto now = hooks.now();
        const auto age = now > (*lock)->window_start
                             ? std::chrono::duration_cast<std::chrono::seconds>(now - (*lock)->window_start).count()
                             : 0;
        if (static_cast<std::uint64_t>(age) < kShortestLastWindow) return;
        closed = perf::close_window(**lock, now);
    }
    hooks.summary(closed->first, closed->second);
}

}  // namespace

void run(Guarded<perf::Figures>& figures, Hooks& hooks, const std::function<bool()>& tick) {
    // The first measurement only primes the processor figure.
    (void)hooks.measure();
    for (;;) {
        for (int i = 0; i < kTicksPerRound; ++i) {
            if (!tick()) {
                write_last_summary(figures, hooks);
                return;
            }
        }
        const auto usage = hooks.measure();
        std::optional<std::pair<perf::Figures, std::uint64_t>> closed;
        {
            auto lock = figures.lock();
            if (!lock) continue;
            perf::add_usage(**lock, usage);
            const auto now = hooks.now();
            if (now - (*lock)->window_start >= std::chrono::seconds(kWindowSeconds))
                closed = perf::close_window(**lock, now);
        }
        if (closed) hooks.summary(closed->first, closed->second);
    }
}

Sampler::~Sampler() { stop_and_join(); }

Result<> Sampler::start(Guarded<perf::Figures>& figures, std::unique_ptr<Hooks> hooks) {
    static const std::string kStartedAt = source_place(std::source_location::current());
    try {
        m_thread = std::thread([this, &figures, hooks = std::move(hooks)] {
            threads::name_this_thread("perf-sampler");
            mark_thread_start();
            // What escapes ends the sampling, not the process; it is
            // reported as a fault of the thread started here.
            try {
                run(figures, *hooks, [this] { return sleep_second(); });
            } catch (...) {
                try {
                    const auto error = std::current_exception();
                    panic::report_caught_panic(exception_message(error),
                                               panic::panic_location(error, "thread perf-sampler", kStartedAt));
                } catch (...) {
                    // Logging itself failed (no memory): nothing is left to tell.
                }
            }
        });
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return {};
}

bool Sampler::sleep_second() {
    std::unique_lock lock(m_mutex);
    return !m_stop.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopped; });
}

void Sampler::stop_and_join() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_stop.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace tulv::diagnostics::sampler

namespace tulv::diagnostics {

namespace {

// The program's own measurements: this process and its children on the
// record's clock, the summary into the log with the display as it is now.
class ProgramHooks final : public sampler::Hooks {
public:
    explicit ProgramHooks(Context& ctx) : m_ctx(ctx), m_meter(usage::own_meter()) {}

    perf::Clock::time_point now() override { return m_ctx.perf.now(); }
    perf::Usage measure() override { return m_meter.sample(m_ctx.perf.now()); }
    void summary(const perf::Figures& closed, std::uint64_t window_sec) override {
        log::log_event(m_ctx.logger, log::LogModule::app, log::LogLevel::info, "perf.summary", std::nullopt,
                       perf::summary_data(closed, window_sec, reports::display_facts_now(m_ctx)));
    }

private:
    Context& m_ctx;
    usage::Meter m_meter;
};

}  // namespace

void start_perf_sampler(Context& ctx, sampler::Sampler& sampler) {
    (void)sampler.start(ctx.perf.figures, std::make_unique<ProgramHooks>(ctx));
}

}  // namespace tulv::diagnostics
