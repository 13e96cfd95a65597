#include "voice/voice_settings.h"

#include <gtest/gtest.h>

namespace tulv::voice {
namespace {

// The answer as the chat window would see it: its limits, or the error.
std::string limits_of(std::string_view answer) {
    const auto read = read_voice_configuration(answer);
    if (!read) return "error: " + read.error();
    const auto checked = check_voice_settings(*read);
    if (!checked) return "error: " + checked.error();
    return write_recording_limits(*checked);
}

TEST(VoiceSettings, ReadsBothFormsAndChecksTheRanges) {
    constexpr std::string_view kUnreadable = "error: 账号服务的语音设置无效，请更新并重启服务。";
    constexpr std::string_view kOutOfRange = "error: 语音设置无效，请检查录音上限与静默时长。";
    struct Case {
        std::string_view answer;
        std::string_view want;
    };
    const Case cases[] = {
        {R"({"voice":{"maxSeconds":120,"silenceSeconds":10}})", R"({"maxSeconds":120,"silenceSeconds":10,"maxBytes":3848044})"},
        {R"({"voice":{"maxSeconds":5,"silenceSeconds":1}})", R"({"maxSeconds":5,"silenceSeconds":1,"maxBytes":168044})"},
        {R"({"voice":{"maxSeconds":5,"silenceSeconds":5}})", R"({"maxSeconds":5,"silenceSeconds":5,"maxBytes":168044})"},
        {R"({"voice":{"maxSeconds":30,"silenceSeconds":2,"x":1},"other":[]})",
         R"({"maxSeconds":30,"silenceSeconds":2,"maxBytes":968044})"},
        {R"([[30,2]])", R"({"maxSeconds":30,"silenceSeconds":2,"maxBytes":968044})"},
        {R"({"voice":[30,2]})", R"({"maxSeconds":30,"silenceSeconds":2,"maxBytes":968044})"},
        {R"([{"maxSeconds":30,"silenceSeconds":2}])", R"({"maxSeconds":30,"silenceSeconds":2,"maxBytes":968044})"},
        {R"({"voice":{"maxSeconds":4,"silenceSeconds":1}})", kOutOfRange},
        {R"({"voice":{"maxSeconds":121,"silenceSeconds":1}})", kOutOfRange},
        {R"({"voice":{"maxSeconds":30,"silenceSeconds":0}})", kOutOfRange},
        {R"({"voice":{"maxSeconds":30,"silenceSeconds":11}})", kOutOfRange},
        {R"({"voice":{"maxSeconds":8,"silenceSeconds":9}})", kOutOfRange},
        {R"({"voice":{"maxSeconds":30}})", kUnreadable},
        {R"({})", kUnreadable},
        {R"([])", kUnreadable},
        {R"({"voice":{"maxSeconds":30,"silenceSeconds":2}} {})", kUnreadable},
        {R"({"voice":{"maxSeconds":30.5,"silenceSeconds":2}})", kUnreadable},
        {R"({"voice":{"maxSeconds":-30,"silenceSeconds":2}})", kUnreadable},
        {R"({"voice":{"maxSeconds":4294967296,"silenceSeconds":2}})", kUnreadable},
        {R"({"voice":{"maxSeconds":"30","silenceSeconds":2}})", kUnreadable},
        {R"({"voice":[30]})", kUnreadable},
        {R"({"voice":{"maxSeconds":30,"maxSeconds":31,"silenceSeconds":2}})", kUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(limits_of(c.answer), c.want);
    }
}

}  // namespace
}  // namespace tulv::voice
