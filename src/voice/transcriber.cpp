#include "voice/transcriber.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/ascii.h"
#include "base/utf8.h"
#include "voice/engine_files.h"

namespace tulv::voice {
namespace {

// Kills the child when the time is up; shared with the timer's handler,
// which may run after the run has ended.
struct Deadline {
    std::mutex mutex;
    os::Child* child = nullptr;
    bool passed = false;
};

Result<std::string> exchange_text(os::ChildResult<os::Finished> exchanged) {
    if (!exchanged) return fail(std::string(exchange_failure_text(exchanged.error().kind)));
    return read_transcript(*exchanged);
}

}  // namespace

std::string_view exchange_failure_text(os::ChildFailure kind) {
    switch (kind) {
        case os::ChildFailure::output_too_long: return "语音进程输出超限。";
        case os::ChildFailure::wait_failed: return "无法等待语音进程结束。";
        case os::ChildFailure::read_failed:
        case os::ChildFailure::reap_failed: break;
    }
    return "无法读取语音进程结果。";
}

std::string transcriber_language(std::string_view locale) {
    const auto end = locale.find_first_of("-_");
    return ascii::to_lower(locale.substr(0, end));
}

unsigned transcriber_threads(unsigned logical_processors) {
    if (logical_processors == 0) return 1;
    return std::clamp(logical_processors / 2, 1u, 4u);
}

std::vector<std::string> transcriber_args(std::string_view language, unsigned threads) {
    return {"-m",  std::string(kEngineFiles.model), "-f",  "-",   "-l",  std::string(language),
            "-t",  std::to_string(threads),          "-ng", "-nt", "-np", "-of",
            "voice-pipe", "-nf",                     "-sns", "--vad", "-vm", std::string(kEngineFiles.vad_model),
            "-vp", "300",                            "-vsd", "500"};
}

Result<std::string> read_transcript(const os::Finished& finished) {
    if (!finished.status.success()) {
        const auto code = finished.status.code ? "Some(" + std::to_string(*finished.status.code) + ")" : "None";
        return fail("本地语音进程失败（退出码 " + code + "）。");
    }
    if (!utf8::is_valid(finished.out)) return fail("语音识别结果编码无效。");
    const auto text = utf8::trim_white_space(finished.out);
    if (text.empty()) return fail("没有听清，请再说一次。");
    if (utf8::length(text) > kTranscriptCharacters) return fail("识别文字过长，请分成几句说。");
    return std::string(text);
}

void TranscriberStop::stop() {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    if (m_child) m_child->kill();
}

bool TranscriberStop::stopped() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

void TranscriberStop::attach(os::Child* child) {
    std::lock_guard lock(m_mutex);
    m_child = child;
    if (m_stopped) child->kill();
}

void TranscriberStop::detach() {
    std::lock_guard lock(m_mutex);
    m_child = nullptr;
}

Task<Result<std::string>> run_local_transcriber(os::ChildSpawner& spawner, TranscriberRun run,
                                                std::shared_ptr<TranscriberStop> stop) {
    os::ChildOptions options;
    options.program = run.folder / kEngineFiles.transcriber;
    options.args = transcriber_args(run.language, run.threads);
    options.working_dir = run.folder;
    options.nice = kTranscriberNice;
    auto spawned = spawner.spawn(options);
    if (!spawned) co_return fail("无法启动本地语音引擎（" + spawned.error() + "）。");
    std::unique_ptr<os::Child> child = std::move(*spawned);
    stop->attach(child.get());

    auto deadline = std::make_shared<Deadline>();
    deadline->child = child.get();
    asio::steady_timer timer(co_await asio::this_coro::executor, run.limit);
    timer.async_wait([deadline](const boost::system::error_code& ec) {
        if (ec) return;
        std::lock_guard lock(deadline->mutex);
        deadline->passed = true;
        if (deadline->child) deadline->child->kill();
    });
    auto exchanged = co_await os::run_to_end(*child, std::move(run.wav), kTranscriptBytes, kTranscriberErrorBytes);
    // run_to_end has reaped the child (and the rest of its group): nothing of
    // it is left when the handle goes.
    {
        std::lock_guard lock(deadline->mutex);
        deadline->child = nullptr;
        timer.cancel();
    }
    stop->detach();
    if (stop->stopped()) co_return fail("语音输入已取消。");
    if (deadline->passed) co_return fail("本地语音识别超时，请缩短录音后重试。");
    co_return exchange_text(std::move(exchanged));
}

}  // namespace tulv::voice
