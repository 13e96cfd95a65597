// The completion token for an awaited operation whose failure is a value to
// look at, not an exception: the await gives a tuple of the error code and
// the operation's results.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/async.h"

namespace tulv {

inline constexpr auto use_nothrow = asio::as_tuple(asio::use_awaitable);

}  // namespace tulv
