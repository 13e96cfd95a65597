// Results of operations that can fail. The error is the sentence the player
// or the log sees; there is no error type with codes.
#pragma once

#include <expected>
#include <string>

namespace tulv {

template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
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
