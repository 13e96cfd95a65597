// Files dragged from other programs onto a web view, taken before WebKit's
// own drag handling: WebKit would hand the page a drop of files as a
// navigation to the file. Only drags that offer `text/uri-list` with local
// files are taken; other drags (text, links) stay WebKit's. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/pages.h"

namespace tulv::shell {

class FileDragTarget {
public:
    // `sink` hears enter (with the paths), over, drop (with the paths) and
    // leave, labelled with `label`; positions in physical pixels.
    FileDragTarget(GtkWidget* view, std::string label, std::function<void(FileDrag)> sink);
    ~FileDragTarget();
    FileDragTarget(const FileDragTarget&) = delete;
    FileDragTarget& operator=(const FileDragTarget&) = delete;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace tulv::shell
