#include "voice/transcriber.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/ascii.h"
#include "base/guarded.h"
#include "base/utf8.h"
#include "voice/engine_files.h"

namespace tulv::voice {
namespace {

// Kills the child when the time is up; shared with the timer's handler,
// which may run after the run has ended.
struct Deadline {
    os::Child* child = nullptr;
    bool passed = false;
};

Result<std::string> exchange_text(os::ChildResult<os::Finished> exchanged) {
    if (!exchanged) return fail(std::string(exchange_failure_text(exchanged.error().kind)));
    return read_transcript(*exchanged);
}

}  // namespace

std::string_view exchange_failure_text(os::ChildError kind) {
    switch (kind) {
        case os::ChildError::output_too_long: return "语音进程输出超限。";
        case os::ChildError::wait_failed: return "无法等待语音进程结束。";
        case os::ChildError::read_failed:
        case os::ChildError::reap_failed: break;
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
    auto state = m_state.lock_ignoring_poison();
    state->stopped = true;
    if (state->child) state->child->kill();
}

bool TranscriberStop::stopped() const {
    return m_state.lock_ignoring_poison()->stopped;
}

void TranscriberStop::attach(os::Child* child) {
    auto state = m_state.lock_ignoring_poison();
    state->child = child;
    if (state->stopped) child->kill();
}

void TranscriberStop::detach() {
    m_state.lock_ignoring_poison()->child = nullptr;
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

    auto deadline = std::make_shared<Guarded<Deadline>>(Deadline{.child = child.get(), .passed = false});
    asio::steady_timer timer(co_await asio::this_coro::executor, run.limit);
    timer.async_wait([deadline](const boost::system::error_code& ec) {
        if (ec) return;
        auto held = deadline->lock_ignoring_poison();
        held->passed = true;
        if (held->child) held->child->kill();
    });
    auto exchanged = co_await os::run_to_end(*child, std::move(run.wav), kTranscriptBytes, kTranscriberErrorBytes);
    // run_to_end has reaped the child (and the rest of its group): nothing of
    // it is left when the handle goes.
    bool passed = false;
    {
        auto held = deadline->lock_ignoring_poison();
        held->child = nullptr;
        passed = held->passed;
        timer.cancel();
    }
    stop->detach();
    if (stop->stopped()) co_return fail("语音输入已取消。");
    if (passed) co_return fail("本地语音识别超时，请缩短录音后重试。");
    co_return exchange_text(std::move(exchanged));
}

}  // namespace tulv::voice
