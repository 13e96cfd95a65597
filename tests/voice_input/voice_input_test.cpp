// The chat window's voice commands in the program, signed in to the
// development service, which publishes the stand-in voice engine and answers
// the voice settings as the test scripts them.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/contexts.h"
#include "shell/config.h"
#include "base/text.h"
#include "components/components.h"
#include "components/runtime_clients.h"
#include "components/kind.h"
#include "conversation/chat_window.h"
#include "net/http_client.h"
#include "settings/locale_store.h"
#include "support/dev_service.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_components.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"
#include "voice/engine_abi.h"
#include "voice/transcriber.h"
#include "voice/vad_engine.h"
#include "voice/voice_audio.h"
#include "voice/voice_input.h"
#include "voice/voice_runtime.h"

namespace tulv::voice {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kId = "0123456789abcdef0123456789ABCDEF";
constexpr std::string_view kOtherId = "fedcba9876543210fedcba9876543210";

std::string base64_of(const std::string& bytes) {
    return text::base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

struct VoiceInput : ::testing::Test {
    void SetUp() override {
        service = testing::DevService::start({}).value();
        dev = testing::add_component_endpoints(*service);
        testing::publish_dev_voice(*dev);
        service->route("GET", "/api/config", [this](const testing::DevRequest&) {
            std::lock_guard lock(mutex);
            return config;
        });
        testing::route_to_dev_service(root.path(), *service);
        program = std::make_unique<testing::InProcessApp>(
            root.path(), nullptr, [](testing::InProcessApp& p, testing::AppGiven& given) {
                given.parts.components.clients = std::make_shared<components::RuntimeClients>(p.runtime.executor());
                given.parts.components.public_key = std::string(shell::config::updater_public_key());
            });
        app = program->app.get();
        auto client = net::make_client(program->runtime.executor(), net::service_client_config()).value();
        ASSERT_TRUE(testing::sign_in_to_dev_service(*program, root.path(), *service, std::move(client)));
        // The stand-in engine knows English only.
        ASSERT_TRUE(settings::locale_store::store_locale(app->core().catalogue.state, "en"));
    }
    void TearDown() override {
        if (program) program->stop();
    }

    void answer_settings(testing::DevReply reply) {
        std::lock_guard lock(mutex);
        config = std::move(reply);
    }
    std::string invoke(std::string_view command, json args, std::string label = "chat") {
        return program->invoke(std::move(label), std::string(command), std::move(args));
    }
    std::string open(std::string_view id = kId) { return invoke("voice_input_config", {{"requestId", id}}); }
    // A job with its limits and its detector.
    void open_with_detector(std::string_view id = kId) {
        ASSERT_EQ(open(id).substr(0, 2), "ok");
        ASSERT_EQ(invoke("start_voice_detection", {{"requestId", id}}), "ok null");
    }
    std::string chunk(const std::vector<float>& samples, std::size_t at, std::string_view id = kId) {
        const auto first = samples.begin() + static_cast<std::ptrdiff_t>(at);
        return invoke("voice_activity", {{"requestId", id}, {"samples", std::vector<float>(first, first + 2048)}});
    }
    bool job_open() {
        return app->voice().with_job([](std::optional<VoiceJob>& job) { return job.has_value(); });
    }
    fs::path engine() { return components::component_dir(root.path(), components::ComponentKind::voice); }

    testing::TempDir root;
    // Before the service: its threads read the answer until it is gone.
    std::mutex mutex;
    testing::DevReply config = testing::DevReply::json(200, {{"voice", {{"maxSeconds", 30}, {"silenceSeconds", 2}}}});
    std::unique_ptr<testing::DevService> service;
    std::shared_ptr<testing::DevComponents> dev;
    std::unique_ptr<testing::InProcessApp> program;
    app::App* app = nullptr;
};

// Every voice command answers only the chat window, then only a request id
// of 32 hexadecimal digits; arguments are read before either.
TEST_F(VoiceInput, GuardsComeInOrder) {
    struct Case {
        std::string_view command;
        std::string label;
        json args;
        std::string want;
    };
    const std::string id31(31, 'a');
    const std::string bad_digit = std::string(31, 'a') + "g";
    const Case cases[] = {
        {"cancel_voice", "pet", {{"requestId", kId}}, "error 请从聊天窗口使用语音输入。"},
        {"cancel_voice", "chat", {{"requestId", id31}}, "error 录音请求无效。"},
        {"transcribe_voice", "chat", {{"requestId", bad_digit}, {"audioBase64", ""}}, "error 录音请求无效。"},
        {"voice_input_config", "game", {{"requestId", kId}}, "error 请从聊天窗口使用语音输入。"},
        {"start_voice_detection", "chat", {{"requestId", std::string(33, 'b')}}, "error 录音请求无效。"},
        {"voice_activity", "chat", {{"requestId", kId}, {"samples", json::array({0, "x"})}},
         "error invalid args `samples` for command `voice_activity`: invalid type: string \"x\", expected a number"},
        {"cancel_voice", "chat", {{"requestId", kId}}, "ok null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.label);
        EXPECT_EQ(invoke(c.command, c.args, c.label), c.want);
    }
}

// The limits come from the service's settings; any refusal leaves no job,
// so the next input opens afresh.
TEST_F(VoiceInput, TheServiceSettingsBecomeTheLimits) {
    const auto settings = [](json voice) { return testing::DevReply::json(200, json{{"voice", voice}}); };
    struct Case {
        std::string label;
        testing::DevReply reply;
        std::string want;
    };
    const Case cases[] = {
        {"longest", settings({{"maxSeconds", 120}, {"silenceSeconds", 10}}),
         R"(ok {"maxSeconds":120,"silenceSeconds":10,"maxBytes":3848044})"},
        {"array form, extra keys", testing::DevReply::json(200, json{{"voice", {5, 5}}, {"more", 1}}),
         R"(ok {"maxSeconds":5,"silenceSeconds":5,"maxBytes":168044})"},
        {"silence longer than the recording", settings({{"maxSeconds", 8}, {"silenceSeconds", 9}}),
         "error 语音设置无效，请检查录音上限与静默时长。"},
        {"missing field", settings({{"maxSeconds", 8}}), "error 账号服务的语音设置无效，请更新并重启服务。"},
        {"service error", testing::DevReply::error(503, "busy"), "error 语音设置同步失败（HTTP 503）。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        answer_settings(c.reply);
        EXPECT_EQ(open(), c.want);
        EXPECT_EQ(job_open(), c.want.starts_with("ok"));
        EXPECT_EQ(invoke("cancel_voice", {{"requestId", kId}}), "ok null");
    }
}

// The development service's own configuration: `voice` is read beside the
// keys other parts of the program take from the same answer, and one left
// out or of the wrong kind is refused with the player's sentence.
TEST_F(VoiceInput, TheDevelopmentConfigurationCarriesTheSettings) {
    auto characters = testing::add_character_endpoints(*service);
    const std::string unreadable = "error 账号服务的语音设置无效，请更新并重启服务。";
    struct Case {
        std::string label;
        std::optional<json> voice;  // none: as the service answers by default
        std::string want;
    };
    const Case cases[] = {
        {"as served", std::nullopt, R"(ok {"maxSeconds":30,"silenceSeconds":2,"maxBytes":968044})"},
        {"left out", json(nullptr), unreadable},
        {"a text", json("30 s"), unreadable},
        {"negative", json{{"maxSeconds", -30}, {"silenceSeconds", 2}}, unreadable},
        {"no silence", json{{"maxSeconds", 30}, {"silenceSeconds", 0}}, "error 语音设置无效，请检查录音上限与静默时长。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.voice) characters.set_voice(*c.voice);
        EXPECT_EQ(open(), c.want);
        EXPECT_EQ(invoke("cancel_voice", {{"requestId", kId}}), "ok null");
    }
}

// One input at a time, the same request id included; a cancel by another id
// or in other letter case leaves it alone.
TEST_F(VoiceInput, OneInputAtATime) {
    ASSERT_EQ(open(), R"(ok {"maxSeconds":30,"silenceSeconds":2,"maxBytes":968044})");
    EXPECT_EQ(open(), "error 上一段语音尚未结束，请稍等。");
    EXPECT_EQ(open(kOtherId), "error 上一段语音尚未结束，请稍等。");
    std::string upper(kId);
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(invoke("cancel_voice", {{"requestId", upper}}), "ok null");
    EXPECT_EQ(invoke("cancel_voice", {{"requestId", kOtherId}}), "ok null");
    EXPECT_TRUE(job_open());
    EXPECT_EQ(invoke("cancel_voice", {{"requestId", kId}}), "ok null");
    EXPECT_EQ(invoke("voice_activity", {{"requestId", kId}, {"samples", std::vector<float>(2048, 0.0f)}}),
              "error 语音输入已取消。");
    EXPECT_EQ(open(kOtherId).substr(0, 2), "ok");
}

// A job lock that a failing holder left broken: the cancel says it could not
// cancel instead of answering as if the input were gone.
TEST_F(VoiceInput, ACancelOverABrokenJobLockSaysSo) {
    ASSERT_EQ(open().substr(0, 2), "ok");
    EXPECT_THROW(app->voice().with_job([](std::optional<VoiceJob>&) -> bool { throw std::runtime_error("midway"); }),
                 std::runtime_error);
    EXPECT_EQ(invoke("cancel_voice", {{"requestId", kId}}), "error 无法取消语音输入。");
    EXPECT_EQ(invoke("cancel_voice", {{"requestId", kOtherId}}), "error 无法取消语音输入。");
}

// After a good answer the remembered settings stand in for a service that
// does not answer in time; before one, the player is told to check the
// network.
TEST_F(VoiceInput, ASilentServiceFallsBackToTheLastGoodSettings) {
    auto late = testing::DevReply::json(200, {{"voice", {{"maxSeconds", 60}, {"silenceSeconds", 3}}}});
    late.delay = 3s;
    answer_settings(late);
    EXPECT_EQ(open(), "error 无法连接账号服务同步语音设置，请检查网络。");
    answer_settings(testing::DevReply::json(200, {{"voice", {{"maxSeconds", 20}, {"silenceSeconds", 4}}}}));
    ASSERT_EQ(open(), R"(ok {"maxSeconds":20,"silenceSeconds":4,"maxBytes":648044})");
    ASSERT_EQ(invoke("cancel_voice", {{"requestId", kId}}), "ok null");
    answer_settings(late);
    EXPECT_EQ(open(), R"(ok {"maxSeconds":20,"silenceSeconds":4,"maxBytes":648044})");
}

// The stand-in engine end to end: the detector hears the sentence between
// the silences, the transcriber writes it down, and the job is then gone.
TEST_F(VoiceInput, TheSentenceIsDetectedAndTranscribed) {
    EXPECT_EQ(invoke("start_voice_detection", {{"requestId", kId}}), "error 语音输入尚未准备或已取消。");
    open_with_detector();
    EXPECT_EQ(invoke("start_voice_detection", {{"requestId", kId}}), "error 语音输入尚未准备或已取消。");
    const auto samples = testing::voice_samples("weather.wav");
    int speech = 0;
    for (std::size_t at = 0; at + 2048 <= samples.size(); at += 2048) {
        const auto answer = chunk(samples, at);
        ASSERT_EQ(answer.substr(0, 3), "ok ") << answer;
        const auto probabilities = json::parse(answer.substr(3));
        ASSERT_EQ(probabilities.size(), 4u);
        for (const auto& p : probabilities) speech += p.get<double>() >= 0.5 ? 1 : 0;
    }
    EXPECT_GE(speech, 3);

    const auto wav = testing::read_text(testing::voice_audio("weather.wav"));
    // The engine's own time limit, not the pump's: on a loaded machine the
    // sanitizer build transcribes for longer than the pump's 20 s.
    const auto text = program->finish(
        program->start("chat", "transcribe_voice", {{"requestId", kId}, {"audioBase64", base64_of(wav)}}),
        std::chrono::duration_cast<std::chrono::milliseconds>(kTranscriberLimit));
    ASSERT_EQ(text.substr(0, 3), "ok ") << text;
    EXPECT_NE(text.find("weather"), std::string::npos) << text;
    EXPECT_FALSE(job_open());
    EXPECT_EQ(invoke("transcribe_voice", {{"requestId", kId}, {"audioBase64", base64_of(wav)}}),
              "error 语音输入已取消。");
}

// The recording's checks come after the claim, and a failed attempt ends the
// job all the same.
TEST_F(VoiceInput, ABadRecordingEndsTheJob) {
    const std::string silent = base64_of(testing::wav({32, -32}));
    struct Case {
        std::string label;
        std::string audio;
        std::string want;
    };
    const Case cases[] = {
        {"no padding", "AAA", "error 录音数据无效。"},
        {"over the size", std::string(kMaxAudioBase64 + 1, 'A'), "error 录音超过大小限制。"},
        {"stereo", base64_of(testing::wav({100, 100}, {.channels = 2})), "error 录音格式无效，请重新录音。"},
        {"silent", silent, "error 没有听清，请再说一次。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(open().substr(0, 2), "ok");
        EXPECT_EQ(invoke("transcribe_voice", {{"requestId", kId}, {"audioBase64", c.audio}}), c.want);
        EXPECT_FALSE(job_open());
    }
}

// With 5 s the detector takes 40 chunks (5 s and one chunk) and refuses the
// 41st and every one after it; a new job counts from 0 again.
TEST_F(VoiceInput, TheDetectorHoldsTheRecordingToItsLength) {
    answer_settings(testing::DevReply::json(200, {{"voice", {5, 1}}}));
    const std::vector<float> quiet(2048 * 42, 0.0f);
    open_with_detector();
    for (std::size_t i = 0; i < 40; ++i) ASSERT_EQ(chunk(quiet, 0).substr(0, 2), "ok") << i;
    EXPECT_EQ(chunk(quiet, 0), "error 人声检测超过录音时长限制。");
    EXPECT_EQ(chunk(quiet, 0), "error 人声检测超过录音时长限制。");
    const std::vector<float> loud(2048, 1.5f);
    EXPECT_EQ(chunk(loud, 0), "error 人声检测音频格式无效。");
    ASSERT_EQ(invoke("cancel_voice", {{"requestId", kId}}), "ok null");
    open_with_detector(kOtherId);
    EXPECT_EQ(chunk(quiet, 0, kOtherId).substr(0, 2), "ok");
}

// An engine whose first detection throws, as a broken build of it may, and
// whose later ones answer four quiet windows.
int g_detections = 0;
float g_quiet[4] = {};
bool throws_once(tulv_vad_context*, const float*, std::int32_t) {
    if (g_detections++ == 0) throw std::runtime_error("engine broke");
    return true;
}
std::int32_t four_windows(tulv_vad_context*) { return 4; }
float* quiet_windows(tulv_vad_context*) { return g_quiet; }
void frees_nothing(tulv_vad_context*) {}

// A detection that breaks midway: its chunk is answered with what broke
// (the page would otherwise wait for it for ever), the job's later chunks
// are refused on the detector it left broken, and a job lock that a failing
// holder left broken is reported instead of read. In this order: each step
// breaks what the next one finds.
TEST_F(VoiceInput, ABrokenDetectionSaysWhatBroke) {
    open_with_detector();
    auto engine = std::make_shared<VoiceActivityEngine>();
    engine->detect = &throws_once;
    engine->count = &four_windows;
    engine->probabilities = &quiet_windows;
    engine->free = &frees_nothing;
    auto* context = reinterpret_cast<tulv_vad_context*>(&g_quiet);
    app->voice().with_job([&](std::optional<VoiceJob>& job) {
        job->detector = std::make_shared<VoiceDetector>(std::move(engine), context);
    });
    struct Case {
        std::string_view label;
        bool break_job_lock;
        std::string want;
    };
    const Case cases[] = {
        {"the engine throws", false, "error 人声检测中断：engine broke"},
        {"the detector's lock is broken", false, "error 人声检测已中断。"},
        {"the job lock is broken", true, "error 无法读取语音状态。"},
    };
    const std::vector<float> quiet(2048, 0.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.break_job_lock) {
            EXPECT_THROW(app->voice().with_job([](std::optional<VoiceJob>&) -> bool { throw std::runtime_error("midway"); }),
                         std::runtime_error);
        }
        EXPECT_EQ(chunk(quiet, 0), c.want);
    }
}

// A transcriber that hangs with a helper of its own: the chat window's cancel
// and the window's close each answer at once on the main thread, and the
// transcription then ends with no process of its group left.
TEST_F(VoiceInput, EndingTheInputEndsAHangingTranscriberAndItsGroup) {
    const std::vector<std::pair<std::string, std::function<void(VoiceInput&)>>> enders = {
        {"cancel", [](VoiceInput& t) { EXPECT_EQ(t.invoke("cancel_voice", {{"requestId", kId}}), "ok null"); }},
        {"chat window closed", [](VoiceInput& t) { conversation::chat_window::chat_window_closed(*t.app->contexts().conversation); }},
    };
    const auto wav = base64_of(testing::read_text(testing::voice_audio("weather.wav")));
    for (std::size_t i = 0; i < enders.size(); ++i) {
        const auto& [label, end] = enders[i];
        SCOPED_TRACE(label);
        ASSERT_EQ(open().substr(0, 2), "ok");
        // The engine was verified once for this run; what the folder holds
        // afterwards is what runs.
        const auto helper_file = root.path() / ("helper-" + std::to_string(i));
        fs::remove(engine() / "whisper-cli");
        testing::write_file(engine() / "whisper-cli", "#!/bin/sh\nsleep 300 >/dev/null 2>&1 &\necho $! > '" +
                                                          helper_file.string() + ".tmp'\nmv '" + helper_file.string() +
                                                          ".tmp' '" + helper_file.string() + "'\nexec sleep 300\n");
        fs::permissions(engine() / "whisper-cli", fs::perms::owner_all);
        auto transcribed = program->start("chat", "transcribe_voice", {{"requestId", kId}, {"audioBase64", wav}});
        ASSERT_TRUE(program->pump([&] { return fs::exists(helper_file); }));
        const int helper = static_cast<int>(
            ::syscall(SYS_pidfd_open, std::stoi(testing::read_text(helper_file)), 0));
        ASSERT_GE(helper, 0) << "the helper ended before the input did";
        end(*this);
        EXPECT_EQ(program->finish(transcribed), "error 语音输入已取消。");
        EXPECT_FALSE(job_open());
        pollfd ended{helper, POLLIN, 0};
        EXPECT_EQ(::poll(&ended, 1, 10'000), 1) << "the transcriber's helper outlived the input";
        ::close(helper);
    }
}

}  // namespace
}  // namespace tulv::voice
