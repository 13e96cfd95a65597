// Places in the program's source as a report names them: "path:line", the
// path relative to the source root (the build machine's own folders mean
// nothing to whoever reads the report), and the place an exception was
// thrown from when it carries one. Any thread.
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace tulv {

// `file` relative to the source root: the root this build compiled from is
// cut off, and so are the "../" steps of a path the compiler was given
// relative to the build folder; an absolute path from another checkout
// (an object from a shared compiler cache) is cut at its tree's top folder
// (src/, tests/). A file outside the tree (a library's header) keeps its path.
std::string source_relative(std::string_view file);

// "path:line" of a place, the path as `source_relative` gives it; no column.
std::string source_place(std::string_view file, unsigned line);
std::string source_place(const std::source_location& where);

// Where the exception was thrown, when it says so (Boost's exceptions and
// those thrown with `boost::throw_with_location` do): "path:line", else the
// empty text.
std::string throw_site(const std::exception_ptr& error);

// Where the calling thread's work began ("path:line"), marked at the top of
// its body: a fault that ends the process from a frame that tells nothing
// (a `noexcept` boundary, a callback of a C library) is named by the work
// it ended. Empty on a thread that was not marked.
void mark_thread_start(const std::source_location& where = std::source_location::current());
const std::string& thread_start();

}  // namespace tulv
