// The light part of the asynchronous runtime that headers may include: the
// coroutine type and our aliases. The full Asio stays in .cpp files.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

// GCC 12, when it optimises, inlines Asio's recycling allocator for
// coroutine frames (which takes its memory from aligned_alloc) and the
// frame's matching class operator delete (which gives it back through the
// same allocator) into every coroutine, then no longer sees that the two
// belong together and warns at the coroutine's closing brace that the delete
// does not match the allocation. They do match. The warning is reported in
// the file that defines the coroutine, and every such file includes this
// header, so it is switched off here, for those files only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace tulv {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;

using Executor = asio::any_io_executor;

}  // namespace tulv
