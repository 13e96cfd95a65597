// The shape of one row of the command table and the machinery that turns a
// row into a runnable command. A row names the command, says whether it runs
// in place (on the main thread, answered before the router returns) or as a
// task on the shared runtime, the gate lists it is on, its window rule, its
// typed arguments and its handler:
//
//   in_place<&locale_command::set_player_locale, Arg<"locale", std::string>>(
//       "set_player_locale", Gate::update_list, any_window()),
//   as_task<&save_player_settings, Arg<"settings", PlayerSettings>>(
//       "save_player_settings", Gate::signed_in_only,
//       windows(w::kGameOnly, "请在设置窗口修改玩家设置。")),
//
// Rows are written in the folder of the subsystem that owns the command
// (`src/<folder>/commands.cpp`); the command table records that folder as the
// row's owner when it joins the owners' rows (commands/table.h).
//
// The handler of an in-place row is `Result<R> (*)(const Call&, A...)`, of a
// task row `Task<Result<R>> (*)(Call, A...)`, with A the row's argument types
// in order; any other signature does not compile. R is void (answered null),
// nlohmann::json, or a record with an `answer_json` overload below.
//
// Order inside every command, whichever way it runs: all arguments are read
// (the first failure answers the invalid-args text), then the window rule is
// applied (its refusal is the answer), then the handler runs; its text or
// value is the answer. The answer is given exactly once.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/async.h"
#include "commands/reply.h"
#include "commands/args.h"
#include "commands/call.h"
#include "commands/window_guards.h"
#include "shell/pages.h"

namespace tulv::commands {

enum class Runs { in_place, task };

// Which gate lists a command is on. Every command on the update list is also
// on the sign-in list.
enum class Gate {
    signed_in_only,  // admitted only while signed in and no update installs
    sign_in_list,    // also before sign-in
    update_list,     // also before sign-in and while an update installs
};

enum class WindowRuleKind {
    any,          // every window; no check
    list,         // a fixed label list, refused with "这个窗口不能调用。"
    labels,       // a fixed label list with the command's own refusal
    app_windows,  // the seven fixed labels and the numbered prefixes
    own,          // the handler checks the label itself (numbered windows, state)
};

struct WindowRule {
    WindowRuleKind kind = WindowRuleKind::any;
    window_guards::LabelList labels{};
    std::string_view refusal{};
};

constexpr WindowRule any_window() { return {}; }
constexpr WindowRule windows(window_guards::LabelList labels) {
    return {WindowRuleKind::list, labels, window_guards::kWindowRefused};
}
constexpr WindowRule windows(window_guards::LabelList labels, std::string_view refusal) {
    return {WindowRuleKind::labels, labels, refusal};
}
constexpr WindowRule app_windows(std::string_view refusal) { return {WindowRuleKind::app_windows, {}, refusal}; }
constexpr WindowRule own_window_check() { return {WindowRuleKind::own, {}, {}}; }

Result<> check_window(const WindowRule& rule, std::string_view label);

struct ArgInfo {
    std::string_view key;
    std::string_view type;
};

struct CommandSpec;
using InPlaceRunner = InvokeResult (*)(const CommandSpec& spec, const Call& call, const Payload& payload);
using TaskStarter = Task<void> (*)(const CommandSpec* spec, Call call, Payload payload, shell::InvokeReply reply);

struct CommandSpec {
    std::string_view name;
    Runs runs = Runs::in_place;
    // The owning subsystem's folder ("src/settings"); empty in the owner's
    // own rows, filled in when the command table joins them.
    std::string_view owner;
    Gate gate = Gate::signed_in_only;
    WindowRule window;
    std::span<const ArgInfo> args;
    InPlaceRunner run_in_place = nullptr;  // in-place rows
    TaskStarter start_task = nullptr;      // task rows
};

// The first row whose name has the same bytes; nothing for an unknown name.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

// --- Answers ------------------------------------------------------------------

InvokeResult null_answer();
// A record's own answer overload (`answer_json(const Record&)`) lives beside
// the record, in its namespace, where the row's template finds it.

// The answer type, spelled so that templates defined here need the full JSON
// type only where they are instantiated (the owners' `commands.cpp`).
template <class Dependent>
struct DeferJson {
    using type = nlohmann::json;
};
template <class Dependent>
using DeferredInvokeResult = Result<typename DeferJson<Dependent>::type>;

template <class R>
DeferredInvokeResult<R> to_invoke_result(Result<R> outcome) {
    if (!outcome) return std::unexpected(std::move(outcome).error());
    if constexpr (std::is_void_v<R>) {
        return null_answer();
    } else if constexpr (std::is_same_v<R, nlohmann::json>) {
        // Swapped out rather than moved: GCC 12 at -O2 cannot follow a
        // value through some coroutine frames and warns that the moved
        // json's type may be unset.
        typename DeferJson<R>::type value;
        value.swap(*outcome);
        return value;
    } else {
        return answer_json(*outcome);
    }
}

// --- Rows -------------------------------------------------------------------------

// An argument key as a template argument ("settings").
template <std::size_t N>
struct Key {
    char text[N]{};
    constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <Key K, class T>
struct Arg {
    using type = T;
    static constexpr std::string_view key = K.view();
};

namespace detail {

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R (*)(P...)> {
    using result = R;
    using params = std::tuple<P...>;
};

template <class T>
inline constexpr bool is_result = false;
template <class T>
inline constexpr bool is_result<Result<T>> = true;

template <class T>
inline constexpr bool is_task_result = false;
template <class T>
inline constexpr bool is_task_result<Task<Result<T>>> = true;

template <class... Args>
inline constexpr std::array<ArgInfo, sizeof...(Args)> kArgInfo = {
    ArgInfo{Args::key, argument_type_name<typename Args::type>()}...};

template <class A>
bool read_into(const Payload& payload, std::string_view command, std::optional<typename A::type>& slot,
               std::string& error) {
    auto value = read_argument(payload, command, A::key, std::type_identity<typename A::type>{});
    if (!value) {
        error = std::move(value).error();
        return false;
    }
    slot.emplace(std::move(*value));
    return true;
}

// Reads the arguments in order and stops at the first that cannot be read.
template <class... Args>
Result<std::tuple<typename Args::type...>> read_arguments(const Payload& payload, std::string_view command) {
    std::tuple<std::optional<typename Args::type>...> slots;
    std::string error;
    const bool all = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (read_into<Args>(payload, command, std::get<I>(slots), error) && ...);
    }(std::index_sequence_for<Args...>{});
    if (!all) return std::unexpected(std::move(error));
    return std::apply([](auto&... slot) { return std::tuple<typename Args::type...>(std::move(*slot)...); }, slots);
}

template <auto Handler, class... Args>
DeferredInvokeResult<decltype(Handler)> run_in_place(const CommandSpec& spec, const Call& call, const Payload& payload) {
    auto args = read_arguments<Args...>(payload, call.command);
    if (!args) return std::unexpected(std::move(args).error());
    if (auto allowed = check_window(spec.window, call.label); !allowed) return std::unexpected(allowed.error());
    auto invoke = [&call](auto&&... values) { return Handler(call, std::move(values)...); };
    return to_invoke_result(std::apply(invoke, std::move(*args)));
}

template <auto Handler, class... Args>
Task<void> run_as_task(const CommandSpec* spec, Call call, Payload payload, shell::InvokeReply reply) {
    auto args = read_arguments<Args...>(payload, call.command);
    if (!args) {
        reply(std::unexpected(std::move(args).error()));
        co_return;
    }
    if (auto allowed = check_window(spec->window, call.label); !allowed) {
        reply(std::unexpected(allowed.error()));
        co_return;
    }
    auto start = [&call](auto&&... values) { return Handler(call, std::move(values)...); };
    auto task = std::apply(start, std::move(*args));
    auto outcome = co_await std::move(task);
    reply(to_invoke_result(std::move(outcome)));
}

}  // namespace detail

template <auto Handler, class... Args>
constexpr CommandSpec in_place(std::string_view name, Gate gate, WindowRule window) {
    using S = detail::Signature<decltype(Handler)>;
    static_assert(std::is_same_v<typename S::params, std::tuple<const Call&, typename Args::type...>>,
                  "an in-place handler takes (const Call&, then the row's argument types in order)");
    static_assert(detail::is_result<typename S::result>, "an in-place handler answers a Result");
    return CommandSpec{name, Runs::in_place, {}, gate, window, detail::kArgInfo<Args...>,
                       &detail::run_in_place<Handler, Args...>, nullptr};
}

template <auto Handler, class... Args>
constexpr CommandSpec as_task(std::string_view name, Gate gate, WindowRule window) {
    using S = detail::Signature<decltype(Handler)>;
    static_assert(std::is_same_v<typename S::params, std::tuple<Call, typename Args::type...>>,
                  "a task handler takes (Call, then the row's argument types in order)");
    static_assert(detail::is_task_result<typename S::result>, "a task handler is a Task of a Result");
    return CommandSpec{name, Runs::task, {}, gate, window, detail::kArgInfo<Args...>,
                       nullptr, &detail::run_as_task<Handler, Args...>};
}

}  // namespace tulv::commands
