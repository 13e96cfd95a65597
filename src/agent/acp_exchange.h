// The exchange with the built-in agent runtime over the Agent Client
// Protocol, as plain state with no process behind it: JSON-RPC 2.0, one
// compact JSON text per line. The client says `initialize`, opens a new ACP
// session or resumes one, sends one prompt and waits for its answer; the
// agent's own requests are answered on the way (permission requests by a
// fixed choice of option, no user asked; anything else "method not
// supported").
//
// Every message read or written goes into the transcript, one line each,
// which is what the gateway receives of the run. Two things never reach it:
// the values of the MCP servers' `env` (a plug-in's keys), which the
// transcript shows as empty arrays while the agent gets them, and lines that
// are not JSON. The transcript stops taking the agent's lines once it passes
// 64 MiB; the caller then stops the agent.
//
// The caller (session.h) writes what this answers, tells it how the write
// went, and asks it for the report cut. A request's phase begins when it is
// handed over, since the caller learns how a write went only after the
// agent may have answered it; the readiness limit ends only once the prompt
// was written whole. Pure; one owner.
#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tulv::agent {

inline constexpr std::size_t kTranscriptLineLimit = 262'144;
// The transcript is frozen once its length reaches this: more than 64 MiB.
inline constexpr std::size_t kTranscriptLimit = 67'108'865;
inline constexpr std::size_t kAgentErrorCharacters = 300;
// What marks a streamed piece of the agent's answer in a transcript line.
inline constexpr std::string_view kChunkMark = R"("sessionUpdate":"agent_message_chunk")";

inline constexpr std::string_view kClosedInput = "the vuravirode closed its input";
inline constexpr std::string_view kNotReady = "the vuravirode did not get ready in time";
inline constexpr std::string_view kNoSessionId = "the session came without an id";
inline constexpr std::string_view kRequestRefused = "the request was refused";
inline constexpr std::string_view kNoAnswer = "it ended without an answer";

enum class AcpPhase { initialize, session, prompting };

// A plug-in handed to the agent: `env` goes out as {name, value} objects in
// the byte order of the names.
struct McpServer {
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool operator==(const McpServer&) const = default;
};

struct AcpRunInput {
    std::string prompt;
    std::optional<std::string> resume;
    // The working folder as the agent is told it.
    std::string cwd;
    std::vector<McpServer> mcp_servers;
    // The transcript freezes once its length reaches this.
    std::size_t transcript_limit = kTranscriptLimit;
};

// One message to write: its line without the line feed.
struct AcpWrite {
    std::string line;
    // The phase a request of the client's opened when it was handed over.
    std::optional<AcpPhase> next_phase;
};

struct AcpClosing {
    bool success = false;
    std::string text;
    bool operator==(const AcpClosing&) const = default;
};

struct AcpLineEffect {
    std::optional<AcpWrite> write;
    // The transcript just passed its limit: the agent is to be stopped.
    bool stop_agent = false;
};

struct AcpStopEffect {
    std::optional<AcpWrite> cancel;
    bool stop_agent = false;
};

class AcpExchange {
public:
    explicit AcpExchange(AcpRunInput input);

    // The first message, recorded.
    AcpWrite initialize();
    // One line the agent wrote.
    AcpLineEffect on_line(std::string_view line);
    // How the write of a message this exchange gave went. A failure closes
    // the exchange unless it is frozen: the agent is being stopped then, and
    // its input closing is no fault of its own.
    void written(const AcpWrite& write, bool ok);
    // The gateway asked to stop: a prompt handed over (written, or still
    // being written) is cancelled, an agent not yet prompted is stopped at
    // once; nothing once frozen.
    AcpStopEffect on_stop();
    // The gateway refused a report: true when the agent is to be stopped
    // (and the refusal logged); nothing once frozen.
    bool on_refused();
    // Whether the readiness limit still applies.
    bool ready_limit_applies() const { return !m_prompt_written && !m_frozen; }
    // The readiness limit passed.
    void on_ready_deadline();

    const std::string& transcript() const { return m_transcript; }
    const std::optional<AcpClosing>& closing() const { return m_closing; }
    bool frozen() const { return m_frozen; }
    AcpPhase phase() const { return m_phase; }
    const std::optional<std::string>& session_id() const { return m_session_id; }

private:
    AcpWrite record(const nlohmann::json& message, std::optional<AcpPhase> next_phase = {});
    void append_line(const nlohmann::json& value);
    std::optional<AcpWrite> on_response(const nlohmann::json& message);
    std::optional<AcpWrite> answer(const nlohmann::json& request);
    std::optional<AcpWrite> session_request();
    void close(bool success, std::string text);

    AcpRunInput m_input;
    std::string m_transcript;
    std::optional<std::string> m_session_id;
    AcpPhase m_phase = AcpPhase::initialize;
    bool m_prompt_written = false;
    std::optional<AcpClosing> m_closing;
    bool m_frozen = false;
};

// Where a report may end: after the last line that is no message chunk;
// trailing chunk lines wait for a line of another kind or the run's end.
std::size_t report_cut(std::string_view transcript);

// The answer's `result` to a permission request's `params`.
nlohmann::json permission_outcome(const nlohmann::json& params);

// The text of a failed response's `error`.
std::string agent_error_text(const nlohmann::json& error);

struct RunEnd {
    int exit = 0;
    std::string error;
    bool operator==(const RunEnd&) const = default;
};

// The exit code and error text handed in: from the closing when there is
// one, else from the child (`child_exit` -1 when unreadable; 0 counts as -1,
// since an agent that ended well without answering did not end well) and
// the first line of its standard error.
RunEnd run_end(const std::optional<AcpClosing>& closing, bool frozen, int child_exit, std::string_view stderr_text);

}  // namespace tulv::agent
