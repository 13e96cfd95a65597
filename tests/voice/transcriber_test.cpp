#include "voice/transcriber.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/fake_child.h"
#include "support/fake_http_run.h"
#include "support/test_helpers.h"
#include "voice/voice_audio.h"

namespace tulv::voice {
namespace {

namespace fs = std::filesystem;
using testing::run_task;
using testing::task_context;

TEST(VoiceTranscriber, LanguageIsThePrimarySubtag) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"zh-CN", "zh"}, {"en", "en"}, {"en_US", "en"}, {"ZH-Hant-TW", "zh"}};
    for (const auto& [locale, want] : cases) EXPECT_EQ(transcriber_language(locale), want) << locale;
}

TEST(VoiceTranscriber, ThreadsAreHalfTheProcessorsUpToFour) {
    const std::pair<unsigned, unsigned> cases[] = {{0, 1}, {1, 1}, {2, 1}, {6, 3}, {8, 4}, {16, 4}};
    for (const auto& [processors, want] : cases) EXPECT_EQ(transcriber_threads(processors), want) << processors;
}

TEST(VoiceTranscriber, ReadsTheFinishedRun) {
    std::string chinese2000;
    for (int i = 0; i < 2000; ++i) chinese2000 += "字";
    struct Case {
        std::string_view label;
        os::Finished finished;
        std::string want;
    };
    const Case cases[] = {
        {"text", {{0, {}}, " hello there\n", "noise"}, "ok: hello there"},
        {"exit 1", {{1, {}}, "hello", ""}, "error: 本地语音进程失败（退出码 Some(1)）。"},
        {"killed", {{{}, SIGKILL}, "", ""}, "error: 本地语音进程失败（退出码 None）。"},
        {"white space only", {{0, {}}, "  \n", ""}, "error: 没有听清，请再说一次。"},
        {"not UTF-8", {{0, {}}, "a\xff", ""}, "error: 语音识别结果编码无效。"},
        {"2000 characters", {{0, {}}, chinese2000, ""}, "ok: " + chinese2000},
        {"2001 characters", {{0, {}}, chinese2000 + "字", ""}, "error: 识别文字过长，请分成几句说。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(testing::show(read_transcript(c.finished)), c.want);
    }
}

// Each way the exchange with the engine can fail has its own sentence,
// whatever the words of the failure underneath.
TEST(VoiceTranscriber, NamesEachFailureOfTheExchange) {
    const std::pair<os::ChildError, std::string_view> cases[] = {
        {os::ChildError::output_too_long, "语音进程输出超限。"},
        {os::ChildError::wait_failed, "无法等待语音进程结束。"},
        {os::ChildError::read_failed, "无法读取语音进程结果。"},
        {os::ChildError::reap_failed, "无法读取语音进程结果。"},
    };
    for (const auto& [kind, want] : cases) {
        SCOPED_TRACE(want);
        EXPECT_EQ(exchange_failure_text(kind), want);
    }
}

TranscriberRun run_in(const fs::path& folder, std::string wav_bytes, std::string language = "en") {
    return TranscriberRun{folder, std::move(wav_bytes), std::move(language), 2};
}

// The fake child's output is read as the real one's: 16,384 bytes are kept,
// one more ends the child and the run.
TEST(VoiceTranscriber, KeepsAtMost16384BytesOfOutput) {
    const std::pair<std::size_t, std::string> cases[] = {{16384, "ok: hi"}, {16385, "error: 语音进程输出超限。"}};
    for (const auto& [size, want] : cases) {
        SCOPED_TRACE(size);
        testing::FakeSpawner spawner(task_context().get_executor());
        testing::FakeChildScript script;
        script.out = std::string(size - 2, ' ') + "hi";
        spawner.queue(std::move(script));
        const auto text = run_task(run_local_transcriber(spawner, run_in("/engine", testing::wav({100})),
                                                         std::make_shared<TranscriberStop>()));
        EXPECT_EQ(testing::show(text), want);
        const auto records = spawner.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]->options.program, fs::path("/engine/whisper-cli"));
        EXPECT_EQ(records[0]->options.working_dir, fs::path("/engine"));
        EXPECT_EQ(records[0]->options.nice, kTranscriberNice);
        EXPECT_EQ(records[0]->input, testing::wav({100}));
    }
}

// The development engine hears the sentence; a region tag is a language it
// does not know, which is why the run passes the primary subtag.
TEST(VoiceTranscriber, TheDevelopmentEngineHearsTheSentence) {
    const auto spawner = os::posix_spawner(task_context().get_executor());
    const auto bytes = testing::read_text(testing::voice_audio("weather.wav"));
    const auto text = run_task(run_local_transcriber(*spawner, run_in(TULV_VOICE_ENGINE_TREE, bytes),
                                                     std::make_shared<TranscriberStop>()));
    ASSERT_TRUE(text) << text.error();
    int heard = 0;
    for (const auto word : {"what", "is", "the", "weather", "like", "today"})
        if ((" " + *text + " ").find(std::string(" ") + word + " ") != std::string::npos) ++heard;
    EXPECT_GE(heard, 4) << *text;

    const auto region = run_task(run_local_transcriber(*spawner, run_in(TULV_VOICE_ENGINE_TREE, bytes, "zh-CN"),
                                                       std::make_shared<TranscriberStop>()));
    EXPECT_EQ(testing::error_text(region), "本地语音进程失败（退出码 Some(2)）。");
}

// A transcriber that never ends, with a helper of its own: a stop from
// another thread kills its whole group at once and the run reaps it; the
// helper ends too. The script tells the helper's id through a pipe once both
// processes exist, so the stop lands while it hangs.
TEST(VoiceTranscriber, AStopEndsAHangingTranscriberAndItsGroup) {
    testing::TempDir dir;
    const auto folder = dir.path() / "engine";
    fs::create_directories(folder);
    const auto started = dir.path() / "started";
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    testing::write_file(folder / "whisper-cli", "#!/bin/sh\nsleep 300 >/dev/null 2>&1 &\necho $! > '" +
                                                    started.string() + "'\nexec sleep 300\n");
    fs::permissions(folder / "whisper-cli", fs::perms::owner_all);
    const auto spawner = os::posix_spawner(task_context().get_executor());
    auto stop = std::make_shared<TranscriberStop>();
    int helper = -1;
    std::thread stopper([&] {
        std::ifstream in(started);
        std::string pid;
        std::getline(in, pid);
        if (!pid.empty()) helper = static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(pid), 0));
        stop->stop();
    });
    const auto text = run_task(run_local_transcriber(*spawner, run_in(folder, testing::wav({100})), stop));
    stopper.join();
    EXPECT_EQ(testing::error_text(text), "语音输入已取消。");
    ASSERT_GE(helper, 0) << "the helper ended before the stop";
    pollfd ended{helper, POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 10'000), 1) << "the transcriber's helper outlived the stop";
    ::close(helper);
}

}  // namespace
}  // namespace tulv::voice
