// The bridge between the core and the pages: commands a page invokes, events
// sent to pages, what a page asks of the system (permissions, files dragged
// over it), and scripts run in a page.
//
// Threads: `emit` and `emit_to` may be called from any thread; the rest runs
// on the main thread, as every handler does. An invoke may be answered from
// any thread: the shell carries the answer to the main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/geometry.h"
#include "shell/permission_request.h"
#include "shell/reply.h"

namespace tulv::shell {

enum class BodyKind { json, bytes };

// One command from a page. The label comes from the web view that sent it,
// never from the page.
struct InvokeRequest {
    std::string label;
    std::string command;
    BodyKind kind = BodyKind::json;
    std::string body;  // JSON text, or the raw bytes
};

// Files dragged from another program over a window, as the window's web
// view sees them. `paths` are local file paths (enter and drop); `position`
// is the pointer in the view, in physical pixels (all but leave).
enum class FileDragKind { enter, over, drop, leave };

struct FileDrag {
    FileDragKind kind = FileDragKind::enter;
    std::string label;
    std::vector<std::string> paths;
    PhysicalPosition position;
};

// Answers an invoke once, from any thread. Dropping it unanswered answers
// the page with an error.
using InvokeReply = std::function<void(InvokeResult)>;
using InvokeHandler = std::function<void(InvokeRequest, InvokeReply)>;

class Pages {
public:
    virtual ~Pages() = default;

    virtual void set_invoke_handler(InvokeHandler handler) = 0;
    // Answers a page's permission request at once (true allows); without a
    // handler every request is denied. No request ever becomes a prompt.
    virtual void set_permission_handler(std::function<bool(const PermissionAsk&)> handler) = 0;
    // Files dragged over a window's page; without a handler a drag shows
    // nothing and a drop is refused. The page itself never receives the
    // drag: a dropped file would otherwise be opened as the page.
    virtual void set_file_drag_handler(std::function<void(const FileDrag&)> handler) = 0;

    // Events: `payload_json` is one JSON value. Events for a page that has
    // not announced readiness wait, in order, until it does.
    virtual void emit(std::string event, std::string payload_json) = 0;
    virtual void emit_to(std::string label, std::string event, std::string payload_json) = 0;

    // Runs a script in the page as the body of an async function and answers
    // with its value as JSON text (diagnostics and the tests).
    virtual void evaluate_script(std::string_view label, std::string body,
                                 std::function<void(Result<std::string>)> done) = 0;
};

}  // namespace tulv::shell
