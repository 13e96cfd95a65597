// The page bridge for core tests: a test plays a page's invoke, a drag over
// a window or a permission request, and reads the events sent to pages.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/pages.h"
#include "support/fake_record.h"

namespace tulv::testing {

class FakePages : public virtual shell::Pages, public virtual FakeRecord {
public:
    struct Emitted {
        std::optional<std::string> target;  // none: every window
        std::string event;
        std::string payload;
    };

    // Plays a page's invoke through the installed handler; returns the
    // answer when it came synchronously.
    std::optional<shell::InvokeResult> invoke(std::string label, std::string command, std::string body = "{}",
                                              shell::BodyKind kind = shell::BodyKind::json);
    // Plays a page's invoke and hands the answer to `reply` whenever it
    // comes (a command that runs as a task answers from its thread).
    void invoke_then(std::string label, std::string command, std::string body, shell::InvokeReply reply);
    // Plays a drag over a window as the shell reports it (main thread).
    void play_file_drag(const shell::FileDrag& drag);
    // The shell's answer to a page's permission request (false without a handler).
    bool ask_permission(const shell::PermissionAsk& ask) const {
        return m_permission_handler && m_permission_handler(ask);
    }

    // Written under `record_mutex`, as the calls are.
    std::vector<Emitted> emitted;

    void set_invoke_handler(shell::InvokeHandler handler) override { m_invoke = std::move(handler); }
    void set_permission_handler(std::function<bool(const shell::PermissionAsk&)> handler) override {
        m_permission_handler = std::move(handler);
    }
    void set_file_drag_handler(std::function<void(const shell::FileDrag&)> handler) override {
        m_file_drags = std::move(handler);
    }
    void emit(std::string event, std::string payload_json) override;
    void emit_to(std::string label, std::string event, std::string payload_json) override;
    void evaluate_script(std::string_view label, std::string body,
                         std::function<void(Result<std::string>)> done) override;

private:
    shell::InvokeHandler m_invoke;
    std::function<void(const shell::FileDrag&)> m_file_drags;
    std::function<bool(const shell::PermissionAsk&)> m_permission_handler;
};

}  // namespace tulv::testing
