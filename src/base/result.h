// Results of operations that can fail. The error is the sentence the player
// or the log sees. Where a caller decides by the kind of failure, the error
// carries a kind (a small enum of the producing module) beside the sentence,
// so that no caller branches on the words of a message.
#pragma once

#include <expected>
#include <string>

namespace tulv {

template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

// A failure a caller decides on: its kind, the sentence (the words stay the
// producer's or, where it says so, are left to the caller), and, where
// callers read more than the kind, a small record of those facts (`Detail`,
// reached as the failure's own fields: `failure.status`).
template <class Kind, class Detail = void>
struct Failure : Detail {
    Kind kind{};
    std::string text;
    bool operator==(const Failure&) const = default;
};

template <class Kind>
struct Failure<Kind, void> {
    Kind kind{};
    std::string text;
    bool operator==(const Failure&) const = default;
};

template <class T, class Kind>
using KindedResult = std::expected<T, Failure<Kind>>;

template <class Kind>
std::unexpected<Failure<Kind>> fail(Kind kind, std::string text) {
    return std::unexpected<Failure<Kind>>(Failure<Kind>{kind, std::move(text)});
}

}  // namespace tulv

// Early return of the error of a Result; evaluates to the value otherwise.
// Never put a co_await inside: GCC 12 crashes on a statement expression that
// holds one. Await into a local first.
#define TRY(expr)                                                  \
    __extension__({                                                \
        auto&& tr_ = (expr);                                       \
        if (!tr_) [[unlikely]]                                     \
            return std::unexpected(std::move(tr_).error());        \
        std::move(tr_).value();                                    \
    })

#define CO_TRY(expr)                                               \
    __extension__({                                                \
        auto&& tr_ = (expr);                                       \
        if (!tr_) [[unlikely]]                                     \
            co_return std::unexpected(std::move(tr_).error());     \
        std::move(tr_).value();                                    \
    })
