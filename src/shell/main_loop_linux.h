// The border between C and our code on the main loop. GLib, GTK, WebKit,
// keybinder and the indicator library call back into us through plain C
// function pointers; an exception that reached one of their frames would
// unwind through code that knows nothing of it and end the process. So every
// callback handed to C goes through `guarded`, and work queued for the main
// loop through `post_to_main_loop`: both log what escaped (events
// "shell_callback_failed" and "main_task_failed") and let the loop go on.
// Each such failure is also handed to the program's fault report, when one
// is set, as the thread's catch-all would.
//
// Included only by the Linux implementation files; it names no toolkit type.
// `post_to_main_loop` may be called from any thread, the rest runs where C
// calls it.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <source_location>
#include <string_view>
#include <type_traits>

namespace tulv::shell {

// Hears each failure the main loop stopped: its message (a standard
// exception's text, else empty) and where it came from (the throw site when
// the exception carries one, else the callback or the place that posted the
// work). It must not wait: it runs on the main thread.
using FailureReport = void (*)(std::string_view message, std::string_view location);
// Set once at start-up, before the loop runs; any thread.
void set_main_loop_failure_report(FailureReport report);

// Logs an exception that a callback let through; `callback` names it.
void report_callback_failure(std::string_view callback, std::exception_ptr error) noexcept;

// Runs `work` on a later turn of the main loop (not before `delay` has
// passed), from any thread. Work that throws is logged and dropped; the work
// is freed even when the loop never runs it.
void post_to_main_loop(std::function<void()> work, std::chrono::milliseconds delay = {},
                       std::source_location where = std::source_location::current());

namespace detail {

// The name of the function `F`, from the compiler's signature of this
// template ("... [with auto F = ns::on_key; ...]").
template <auto F>
std::string_view callback_name() {
    std::string_view signature = __PRETTY_FUNCTION__;
    const auto start = signature.find("F = ");
    if (start == std::string_view::npos) return signature;
    signature.remove_prefix(start + 4);
    return signature.substr(0, signature.find_first_of(";]"));
}

template <auto F>
struct Guarded;

template <class R, class... Args, R (*F)(Args...)>
struct Guarded<F> {
    static R call(Args... args) noexcept {
        try {
            return F(args...);
        } catch (...) {
            report_callback_failure(callback_name<F>(), std::current_exception());
        }
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

}  // namespace detail

// `F` as a C callback that no exception leaves: what escapes is logged and
// the callback answers the zero value of its result (FALSE for a GTK event
// handler: the event goes on to the next handler).
template <auto F>
inline constexpr auto guarded = &detail::Guarded<F>::call;

}  // namespace tulv::shell
