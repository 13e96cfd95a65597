#include "agent/child_lines.h"

#include <vector>

#include "agent/agent_lines.h"
#include "base/utf8.h"
#include "os/child_process.h"

namespace tulv::agent {
namespace {

constexpr std::size_t kReadPiece = 8'192;

Task<void> push_line(std::shared_ptr<LineQueue> queue, std::string line) {
    while (true) {
        {
            auto contents = queue->contents.lock_ignoring_poison();
            if (contents->lines.size() < kQueueLines) {
                contents->lines.push_back(std::move(line));
                break;
            }
        }
        co_await queue->room.wait(std::chrono::hours(1));
    }
    queue->arrived.signal();
}

}  // namespace

std::optional<std::string> LineQueue::pop(bool& ended) {
    std::optional<std::string> line;
    {
        auto held = contents.lock_ignoring_poison();
        if (!held->lines.empty()) {
            line = std::move(held->lines.front());
            held->lines.pop_front();
        }
        ended = !line && held->readers == 0;
    }
    if (line) room.signal();
    return line;
}

Task<void> read_agent_lines(std::shared_ptr<os::Child> child, os::StdStream stream, std::shared_ptr<LineQueue> queue) {
    AgentLineReader reader;
    std::vector<std::string> lines;
    bool open = true;
    while (open) {
        auto bytes = co_await child->read_some(stream, kReadPiece);
        open = bytes && !bytes->empty();
        if (open)
            reader.feed(*bytes, lines);
        else
            reader.finish(lines);
        for (auto& line : lines) co_await push_line(queue, std::move(line));
        lines.clear();
    }
    --queue->contents.lock_ignoring_poison()->readers;
    queue->arrived.signal();
}

Task<std::string> read_stderr_tail(std::shared_ptr<os::Child> child) {
    std::string tail;
    while (true) {
        auto bytes = co_await child->read_some(os::StdStream::err, kStderrTail);
        if (!bytes || bytes->empty()) break;
        tail += *bytes;
        if (tail.size() > kStderrTail) tail.erase(0, tail.size() - kStderrTail);
    }
    co_return utf8::lossy(tail);
}

StderrTail::StderrTail(Executor executor, std::shared_ptr<os::Child> child, std::string name) {
    auto keep = [](std::shared_ptr<os::Child> child, std::shared_ptr<Kept> kept) -> Task<void> {
        kept->text = co_await read_stderr_tail(std::move(child));
        kept->ended.signal();
    };
    m_reader = tulv::spawn(std::move(executor), keep(std::move(child), m_kept), std::move(name));
}

Task<std::string> StderrTail::take(std::chrono::steady_clock::duration limit) {
    // A reader that finished without its signal failed: nothing to wait for.
    const bool failed = m_reader.is_finished();
    const auto ended = co_await m_kept->ended.wait(failed ? std::chrono::steady_clock::duration::zero() : limit);
    m_reader.abort();
    co_return ended == WaitEnd::woken ? m_kept->text : std::string();
}

}  // namespace tulv::agent
