// The text of an exception caught with `catch (...)`, for the log, at the
// borders where C code calls ours (curl's callbacks, thread bodies): there
// nothing may escape, whatever was thrown. Any thread.
#pragma once

#include <exception>
#include <string>

namespace tulv {

// Call only inside a catch block: the exception being handled, its `what()`
// or "unknown" for a value that is not a standard exception.
inline std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown";
}

// The exception's `what()`; the empty text for a value that is not a
// standard exception, and for none.
inline std::string exception_message(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return {};
}

}  // namespace tulv
