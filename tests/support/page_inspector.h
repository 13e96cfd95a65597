// Scripts in the real program's pages, run through WebKit's remote
// inspector. A program started with `WEBKIT_INSPECTOR_HTTP_SERVER` set to
// `address()` lists its pages over HTTP there and speaks the inspector's
// protocol over a WebSocket for each; a script evaluated in a page can do
// exactly what the page's own code can, so a test invokes a command as a
// view would, through the page's invoke channel.
//
// Each page is spoken to over one session that lasts from the first script
// sent to it until a call fails or the inspector is gone: opening a session
// attaches an inspector to the page in the web process and closing one
// detaches it again, which a test that reads the page every few
// milliseconds would otherwise do hundreds of times, each step waiting on
// both of the program's busy main loops. Copies share the sessions.
// Main thread of the test.
#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/number_claim.h"

namespace tulv::testing {

class PageInspector {
public:
    // On a loopback port that is free, outside the range the kernel hands
    // out to outgoing connections, and claimed for this inspector's life
    // against the tests running beside it (shell/number_claim.h): the
    // program binds it later.
    static Result<PageInspector> on_free_port();

    // "127.0.0.1:<port>", for `WEBKIT_INSPECTOR_HTTP_SERVER`.
    std::string address() const;

    // Evaluates `expression` in the page whose address holds `view=<view>`
    // and waits up to `limit` for the promise it gives (a plain value is
    // taken as it is); the value as JSON, or the thrown error as the error.
    // A call that fails ends the page's session (what it would still answer
    // is unknown); the next call opens a new one.
    Result<nlohmann::json> evaluate(std::string_view view, std::string_view expression,
                                    std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // The value of `expression` in `view` within 10 s, or a record of what
    // went wrong, which equals no value a test waits for.
    nlohmann::json value_or_failure(std::string_view view, std::string_view expression) const;
    // Clicks the first element `selector` matches in `view`; false when there
    // is none or it is disabled.
    bool click(std::string_view view, std::string_view selector) const;

private:
    struct Sessions;
    PageInspector(unsigned short port, std::shared_ptr<NumberClaim> claim);
    // After a failure: whether a new session on the page still gets an answer.
    std::string probe(std::string_view view) const;
    unsigned short m_port;
    std::shared_ptr<NumberClaim> m_claim;
    std::shared_ptr<Sessions> m_sessions;
};

// A script that sends `command` with `args` the way the page's bridge does
// (the invoke address, its header and a JSON body) and gives a promise of
// the command's answer: its value, or a rejection with its error text.
std::string invoke_script(std::string_view command, const nlohmann::json& args);
// Sends `command` with `args` from the pet page, as its bridge does: the
// answer as JSON text, or "error " and what went wrong.
std::string invoke_from_pet(const PageInspector& inspector, std::string_view command, const nlohmann::json& args);

}  // namespace tulv::testing
