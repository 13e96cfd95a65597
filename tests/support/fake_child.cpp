#include "support/fake_child.h"

#include <signal.h>

#include <boost/asio.hpp>

#include "base/use_nothrow.h"

namespace tulv::testing {
namespace {

class FakeChild final : public os::Child {
public:
    FakeChild(Executor executor, FakeChildScript script, std::shared_ptr<FakeChildRecord> record)
        : m_script(std::move(script)), m_record(std::move(record)), m_killed(std::make_shared<asio::steady_timer>(executor)) {
        m_killed->expires_at(asio::steady_timer::time_point::max());
    }

    Task<Result<>> write_stdin(std::string bytes) override {
        if (m_record->stdin_closed) co_return fail("子进程的输入已关闭。");
        m_record->input += bytes;
        co_return Result<>{};
    }
    void close_stdin() override { m_record->stdin_closed = true; }
    Task<os::ChildResult<std::string>> read_stdout(std::size_t limit) override { return read(m_script.out, limit); }
    Task<os::ChildResult<std::string>> read_stderr(std::size_t limit) override { return read(m_script.err, limit); }

    Task<Result<std::string>> read_some(os::StdStream stream, std::size_t max) override {
        auto& text = stream == os::StdStream::out ? m_script.out : m_script.err;
        std::string piece = text.substr(0, max);
        text.erase(0, piece.size());
        co_return piece;
    }
    bool has_ended() override { return !m_script.hang || m_record->kills > 0; }

    Task<os::ChildResult<os::ExitStatus>> wait() override {
        if (m_script.hang && !m_record->kills) {
            auto [ec] = co_await m_killed->async_wait(use_nothrow);
            (void)ec;
        }
        m_record->reaped = true;
        if (m_record->kills && m_script.hang) co_return os::ExitStatus{std::nullopt, SIGKILL};
        co_return m_script.status;
    }

    void kill() override {
        if (m_record->reaped) return;
        ++m_record->kills;
        // Any thread, as the real kill. Expiring the timer (rather than
        // cancelling a wait) also ends a wait that begins only afterwards.
        asio::post(m_killed->get_executor(),
                   [timer = m_killed] { timer->expires_at(asio::steady_timer::time_point::min()); });
    }

private:
    static Task<os::ChildResult<std::string>> read(std::string text, std::size_t limit) {
        if (text.size() > limit) co_return fail(os::ChildError::output_too_long, std::string(os::kChildOutputTooLong));
        co_return text;
    }

    FakeChildScript m_script;
    std::shared_ptr<FakeChildRecord> m_record;
    std::shared_ptr<asio::steady_timer> m_killed;
};

}  // namespace

void FakeSpawner::queue(FakeChildScript script) {
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(std::move(script));
}

Result<std::unique_ptr<os::Child>> FakeSpawner::spawn(const os::ChildOptions& options) {
    std::lock_guard lock(m_mutex);
    FakeChildScript script;
    if (!m_scripts.empty()) {
        script = std::move(m_scripts.front());
        m_scripts.erase(m_scripts.begin());
    }
    if (script.refuse) return fail(*script.refuse);
    auto record = std::make_shared<FakeChildRecord>();
    record->options = options;
    m_records.push_back(record);
    return std::make_unique<FakeChild>(m_executor, std::move(script), std::move(record));
}

std::vector<std::shared_ptr<FakeChildRecord>> FakeSpawner::records() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}

}  // namespace tulv::testing
