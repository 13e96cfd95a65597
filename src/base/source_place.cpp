#include "base/source_place.h"

#include <boost/throw_exception.hpp>

namespace tulv {
namespace {

// This file's own path as the compiler saw it tells the root every other
// file of the same build sits under.
constexpr std::string_view kThisFile = "src/base/source_place.cpp";

std::string_view source_root() {
    const std::string_view self = std::source_location::current().file_name();
    if (!self.ends_with(kThisFile)) return {};
    return self.substr(0, self.size() - kThisFile.size());
}

}  // namespace

std::string source_relative(std::string_view file) {
    const auto root = source_root();
    if (!root.empty() && file.starts_with(root)) return std::string(file.substr(root.size()));
    if (file.starts_with('/')) return std::string(file);
    for (;;) {
        if (file.starts_with("./")) file.remove_prefix(2);
        else if (file.starts_with("../")) file.remove_prefix(3);
        else break;
    }
    return std::string(file);
}

std::string source_place(std::string_view file, unsigned line) {
    return source_relative(file) + ":" + std::to_string(line);
}

std::string source_place(const std::source_location& where) { return source_place(where.file_name(), where.line()); }

std::string throw_site(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const auto where = boost::get_throw_location(e);
        if (where.line() != 0 && *where.file_name() != '\0') return source_place(where.file_name(), where.line());
    } catch (...) {
    }
    return {};
}

}  // namespace tulv
