#include "base/source_place.h"

#include <boost/throw_exception.hpp>

namespace tulv {
namespace {

thread_local std::string t_thread_start;

// This file's own path as the compiler saw it tells the root every other
// file of the same build sits under.
constexpr std::string_view kThisFile = "src/base/source_place.cpp";

std::string_view source_root() {
    const std::string_view self = std::source_location::current().file_name();
    if (!self.ends_with(kThisFile)) return {};
    return self.substr(0, self.size() - kThisFile.size());
}

// An object a compiler cache filled from another checkout keeps that
// checkout's absolute paths, so a path under no root this build knows is cut
// at its last top folder of the tree; a library's header keeps its path.
std::string from_tree_top(std::string_view file) {
    size_t cut = std::string_view::npos;
    for (const std::string_view top : {"/src/", "/tests/"}) {
        const auto at = file.rfind(top);
        if (at != std::string_view::npos && (cut == std::string_view::npos || at > cut)) cut = at;
    }
    if (cut == std::string_view::npos) return std::string(file);
    return std::string(file.substr(cut + 1));
}

}  // namespace

std::string source_relative(std::string_view file) {
    const auto root = source_root();
    if (!root.empty() && file.starts_with(root)) return std::string(file.substr(root.size()));
    if (file.starts_with('/')) return from_tree_top(file);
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

void mark_thread_start(const std::source_location& where) { t_thread_start = source_place(where); }

const std::string& thread_start() { return t_thread_start; }

}  // namespace tulv
