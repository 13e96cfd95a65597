#include "support/fake_pages.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

#include "base/threads.h"

namespace tulv::testing {

std::optional<shell::InvokeResult> FakePages::invoke(std::string label, std::string command, std::string body,
                                              shell::BodyKind kind) {
    if (!m_invoke) return std::nullopt;
    // A page's command runs where the loop runs: the thread may not block.
    threads::MainThreadScope loop;
    auto answer = std::make_shared<std::optional<shell::InvokeResult>>();
    m_invoke(shell::InvokeRequest{std::move(label), std::move(command), kind, std::move(body)},
             [answer](shell::InvokeResult r) { *answer = std::move(r); });
    return *answer;
}

void FakePages::invoke_then(std::string label, std::string command, std::string body, shell::InvokeReply reply) {
    threads::MainThreadScope loop;
    if (!m_invoke) return reply(std::unexpected(std::string("no invoke handler")));
    m_invoke(shell::InvokeRequest{std::move(label), std::move(command), shell::BodyKind::json, std::move(body)},
             std::move(reply));
}

void FakePages::emit(std::string event, std::string payload_json) {
    // The interface has no failure result: a rejected event throws.
    if (auto sent = check("emit", "emit " + event + " " + payload_json); !sent) throw std::runtime_error(sent.error());
    std::lock_guard lock(record_mutex);
    emitted.push_back({std::nullopt, std::move(event), std::move(payload_json)});
}

void FakePages::emit_to(std::string label, std::string event, std::string payload_json) {
    std::lock_guard lock(record_mutex);
    calls.push_back("emit_to " + label + " " + event + " " + payload_json);
    emitted.push_back({std::move(label), std::move(event), std::move(payload_json)});
}

void FakePages::play_file_drag(const shell::FileDrag& drag) {
    if (m_file_drags) m_file_drags(drag);
}

void FakePages::evaluate_script(std::string_view label, std::string, std::function<void(Result<std::string>)> done) {
    auto r = check("evaluate_script", "evaluate_script " + std::string(label));
    if (!r) return done(fail(r.error()));
    done(std::string("null"));
}

}  // namespace tulv::testing
