// Log lines held back while a lock is held. Writing a log line is file work;
// the reply queue's lock is wanted by the main thread (a chat message decides
// what it cancels under it), so the turn task routes its reply under the lock
// but writes the lines that routing produced only after releasing it. While a
// `DeferLog` scope is open on a thread, `log_event` of this subsystem queues
// the line in that scope instead of writing it; the scope's `flush` writes
// them in their order (or hands them to an enclosing scope). Lines written
// without an open scope go out at once.
//
// The scope belongs to one thread and must not span an await: open it inside
// the locked block, where nothing is awaited.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_json.h"  // holds JSON values, so the full type
#include "log/logger.h"

namespace tulv::conversation {

class DeferLog {
public:
    DeferLog();
    ~DeferLog();
    DeferLog(const DeferLog&) = delete;
    DeferLog& operator=(const DeferLog&) = delete;

    // Closes the scope (when still open) and writes the held lines.
    void flush();

    struct Line {
        log::Logger logger;
        log::LogModule module;
        log::LogLevel level;
        std::string event;
        std::optional<std::string> request_id;
        nlohmann::json data;
    };

private:
    friend void log_event(const log::Logger&, log::LogModule, log::LogLevel, std::string_view,
                          std::optional<std::string>, nlohmann::json);
    void close();
    DeferLog* m_outer;
    bool m_open = true;
    std::vector<Line> m_lines;
};

// `log::log_event`, held back while a `DeferLog` scope is open on this thread.
void log_event(const log::Logger& logger, log::LogModule module, log::LogLevel level, std::string_view event,
               std::optional<std::string> request_id, nlohmann::json data);

}  // namespace tulv::conversation
