// The shell's roles that a folder keeping windows of its own uses together:
// the main loop, the windows, where they stand, what takes the pointer, the
// screens and the pages. One record names them, so a folder's record holds
// it instead of listing the six; a whole shell is all of them. The roles
// are only named here: a record that holds them need not read their headers.
#pragma once

#include <concepts>

#include "shell/forward.h"

namespace tulv::shell {

struct WindowRoles {
    Loop& loop;
    Windows& windows;
    WindowGeometry& geometry;
    WindowInput& input;
    Screen& screen;
    Pages& pages;

    WindowRoles(Loop& l, Windows& w, WindowGeometry& g, WindowInput& i, Screen& s, Pages& p)
        : loop(l), windows(w), geometry(g), input(i), screen(s), pages(p) {}
    template <class Whole>
        requires std::derived_from<Whole, Loop> && std::derived_from<Whole, Windows> &&
                 std::derived_from<Whole, WindowGeometry> && std::derived_from<Whole, WindowInput> &&
                 std::derived_from<Whole, Screen> && std::derived_from<Whole, Pages>
    WindowRoles(Whole& shell) : WindowRoles(shell, shell, shell, shell, shell, shell) {}
};

}  // namespace tulv::shell
