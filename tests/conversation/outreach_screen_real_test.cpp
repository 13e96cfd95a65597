// An outreach turn's screen, end to end: the real X screen grab on the test's
// display, the screen lock as a screen saver on the session bus tells it, the
// player's consent file, and the development service that receives the turn.
// The picture goes only with the consent and never while the screen is
// locked; each turn without it logs why.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <nlohmann/json.hpp>

#include "app/contexts.h"
#include "conversation/context.h"
#include "conversation/conversation.h"
#include "conversation/turn_opener.h"
#include "conversation/turn_runner.h"
#include "desktop/awareness.h"
#include "desktop/day_file.h"
#include "os/foreground_linux.h"
#include "desktop/recorded_day.h"
#include "desktop/screen_snapshot.h"
#include "log/logger.h"
#include "os/screen_grab_linux.h"
#include "support/line_child.h"
#include "support/local_zone.h"
#include "support/signed_in_app.h"
#include "support/test_helpers.h"
#include "voice/permissions.h"

namespace tulv::testing {
namespace {

using nlohmann::json;
namespace snapshot = desktop::screen_snapshot;

std::vector<std::uint8_t> from_base64(std::string_view text) {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<std::uint32_t>(kAlphabet.find(c));
        if ((count += 6) >= 8) out.push_back(static_cast<std::uint8_t>(bits >> (count -= 8)));
    }
    return out;
}

std::string jpeg_size(const std::vector<std::uint8_t>& jpeg) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    jpeg_read_header(&info, TRUE);
    const std::string out = std::to_string(info.image_width) + "x" + std::to_string(info.image_height);
    jpeg_destroy_decompress(&info);
    return out;
}

struct OutreachScreen : SignedInConversation {
    // The desktop's real readers, as the start-up gives them.
    void give(InProcessApp&, AppGiven& given) override {
        if (!std::getenv("DISPLAY")) return;
        given.platform.awareness.senses = os::create_linux_senses();
        given.platform.awareness.screen = os::create_x_screen_grabber();
    }
    void SetUp() override {
        SignedInConversation::SetUp();
        if (HasFatalFailure()) return;
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        // The screen consent that counts is the signed-in account's.
        app->core().session.set_signed_in(true);
        ASSERT_TRUE(app->core().session.set_identity(account::SessionIdentity{service->url(), "dev-account"}));
        if (auto settings = app->core().settings.lock()) (*settings)->activity_enabled = true;
        // The grab of a busy shared display under the sanitizers was seen
        // to pass the player's 2 s; here only where the picture goes counts.
        app->awareness().outreach_screen_limit = std::chrono::seconds(60);
    }

    // Opens an outreach turn and answers the moment the service received.
    json outreach() {
        const std::size_t before = conversation->turns().size();
        EXPECT_TRUE(conversation::turn_runner::update_companion_state(*app->contexts().conversation, conversation::turn_opener::Outreach{"在忙吗"}));
        // As long as the grab may take, and the turn after it.
        EXPECT_TRUE(pump(
            [&] {
                auto state = core::read_state(app->core());
                auto slot = app->conversation().turn_slot().lock();
                return conversation->turns().size() == before + 1 && state && slot && !(*slot)->running.trigger;
            },
            app->awareness().outreach_screen_limit + std::chrono::seconds(30)));
        return conversation->turns().empty() ? json() : conversation->turns().back()["moment"];
    }

    // The permission cards sent, in order.
    std::vector<std::string> cards() const {
        std::lock_guard lock(program->shell.record_mutex);
        std::vector<std::string> out;
        for (const auto& e : program->shell.emitted)
            if (e.event == voice::kPermissionCardEvent) out.push_back(e.payload);
        return out;
    }

    // The reasons logged for turns without a screen, in order.
    std::vector<std::string> skipped() const {
        log::flush_log();
        std::vector<std::string> out;
        for (const auto& line : read_lines(app->core().data_dir / "work/logs/app.jsonl")) {
            const json record = json::parse(line);
            if (record["event"] == "outreach_screen_skipped") out.push_back(record["data"]["reason"]);
        }
        return out;
    }
};

TEST_F(OutreachScreen, GoesOnlyWithConsentAndNeverWhileLocked) {
    // Nine minutes in an editor, ending a minute ago: today's apps and the
    // last half hour come from the day being recorded.
    namespace day_file = desktop::day_file;
    const std::int64_t now = std::time(nullptr);
    // A zone where it is about noon now, so that the ten minutes never
    // straddle a local midnight ("Etc/GMT-5" is five hours ahead of UTC).
    const int ahead = 12 - static_cast<int>(now / 3600 % 24);
    const std::string zone = ahead == 0 ? "Etc/GMT" : "Etc/GMT" + std::string(ahead > 0 ? "-" : "+") + std::to_string(std::abs(ahead));
    const LocalZone noon(zone.c_str());
    day_file::DayFile day;
    day.spans.push_back({"Editor", "editor", "notes", now - 600, now - 60});
    auto& store = app->awareness().activity;
    if (auto recorded = store.recorded_day.lock())
        **recorded = day_file::new_activity_day(day, store.folder, day_file::local_date(now),
                                                std::chrono::steady_clock::now());

    json moment = outreach();
    EXPECT_EQ(moment["recent"], json::parse(R"([{"app":"Editor","minutes":9}])")) << moment.dump();
    ASSERT_TRUE(moment.contains("today")) << moment.dump();
    EXPECT_EQ(moment["today"]["apps"][0]["app"], "Editor") << moment.dump();
    EXPECT_FALSE(moment.contains("screen"));
    EXPECT_EQ(skipped(), std::vector<std::string>{std::string(snapshot::kNoConsent)});
    // The missing consent is asked for on her card, once in the run.
    EXPECT_FALSE(outreach().contains("screen"));
    EXPECT_EQ(cards(), std::vector<std::string>{R"({"kind":"screen","state":"notAsked"})"});

    ASSERT_TRUE(voice::record_screen_consent(app->core().data_dir, voice::consenting_account(app->core())));
    moment = outreach();
    ASSERT_TRUE(moment.contains("screen")) << ::testing::PrintToString(skipped());
    const std::string url = moment["screen"];
    ASSERT_TRUE(url.starts_with("data:image/jpeg;base64,"));
    const auto jpeg = from_base64(std::string_view(url).substr(23));
    EXPECT_LE(jpeg.size(), snapshot::kSnapshotLimit);
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xff);
    EXPECT_EQ(jpeg[1], 0xd8);
    EXPECT_EQ(jpeg_size(jpeg), "1600x900") << "the test display is 1920x1080";
    // Every moment is there beside it.
    EXPECT_TRUE(moment.contains("time"));
    EXPECT_EQ(skipped().size(), 2u);

    LineChild saver({support_program("fake_screensaver")});
    ASSERT_TRUE(saver.wait_line("ready"));
    saver.send("lock");
    ASSERT_TRUE(saver.wait_line("locked"));
    moment = outreach();
    EXPECT_FALSE(moment.contains("screen"));
    EXPECT_EQ(skipped().back(), snapshot::kLocked);

    saver.send("unlock");
    ASSERT_TRUE(saver.wait_line("unlocked"));
    EXPECT_TRUE(outreach().contains("screen"));
}

// The consent of another account signed in on this computer before is none
// of this one's: her glance waits for this player's own.
TEST_F(OutreachScreen, AnotherAccountsConsentIsNotThisPlayers) {
    ASSERT_TRUE(voice::record_screen_consent(app->core().data_dir, "account-before"));
    EXPECT_FALSE(outreach().contains("screen"));
    EXPECT_EQ(skipped(), std::vector<std::string>{std::string(snapshot::kNoConsent)});
}

TEST_F(OutreachScreen, AChatMessageNeverCarriesTheScreen) {
    ASSERT_TRUE(voice::record_screen_consent(app->core().data_dir, voice::consenting_account(app->core())));
    EXPECT_TRUE(conversation::turn_runner::update_companion_state(*app->contexts().conversation, conversation::turn_opener::Message{"你好"}));
    ASSERT_TRUE(pump([&] { return conversation->turns().size() == 1; }));
    EXPECT_FALSE(conversation->turns()[0]["moment"].contains("screen"));
    EXPECT_TRUE(skipped().empty());
}

}  // namespace
}  // namespace tulv::testing
