// The openers that give way to an installing update without a word, each
// through the record its subsystem was made with: while the update installs
// they show nothing and start nothing; otherwise they do their work.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "account/companion.h"
#include "account/saved_sign_in.h"
#include "app/contexts.h"
#include "capture/capture.h"
#include "capture/session.h"
#include "characters/entrance.h"
#include "components/components.h"
#include "conversation/chat_window.h"
#include "film/film.h"
#include "core/state.h"
#include "os/screen_grab.h"
#include "pet/visibility.h"
#include "shell/main_call.h"
#include "support/in_process_app.h"
#include "support/test_helpers.h"

namespace tulv::app {
namespace {

struct Opener {
    std::string name;
    // Runs the opener on the program's runtime (main-thread work carried
    // there); its answer, "ok" or the error text.
    std::function<std::string(testing::InProcessApp&)> open;
    // Whether the opener did its work.
    std::function<bool(testing::InProcessApp&)> opened;
    // The answer while an update installs.
    std::string refused_answer = "ok";
};

std::string answer(const std::optional<Result<>>& outcome) {
    if (!outcome) return "no end";
    return *outcome ? "ok" : outcome->error();
}

std::string on_main(testing::InProcessApp& program, std::function<Result<>()> work) {
    return answer(program.run(shell::call_on_main(program.shell, std::move(work))));
}

// Counts the screens it is asked for and has none to give.
struct CountedGrabbers final : os::ScreenGrabbers {
    std::unique_ptr<os::ScreenGrabber> open_grabber() override {
        ++opened;
        return nullptr;
    }
    std::atomic<int> opened{0};
};

bool pet_shown(testing::InProcessApp& program) {
    return program.shell.windows.at("pet").visible && core::read_state(program.app->core()).value().overlayVisible;
}

TEST(UpdateGivesWay, TheQuietOpenersDoNothingWhileAnUpdateInstallsAndTheirWorkOtherwise) {
    // Screens the screenshot tool asked for.
    auto grabs = std::make_shared<CountedGrabbers>();
    const Opener openers[] = {
        {"the pet's show",
         [](testing::InProcessApp& p) {
             return on_main(p, [&p] { return pet::visibility::set_overlay_visible(*p.app->contexts().pet, true); });
         },
         pet_shown},
        {"the chat's show",
         [](testing::InProcessApp& p) {
             auto& ctx = *p.app->contexts().conversation;
             const auto shown = on_main(p, [&ctx] { return conversation::chat_window::set_chat_visible(ctx, true); });
             // The window itself is built on the loop after the answer.
             p.shell.drain_main();
             return shown;
         },
         [](testing::InProcessApp& p) { return pet_shown(p) && p.shell.windows.contains("chat"); }},
        {"the screenshot start",
         [grabs](testing::InProcessApp& p) {
             const bool ended = p.run(capture::take_screen_capture(*p.app->contexts().capture, capture::CaptureMode::area));
             return std::string(ended ? "ok" : "no end");
         },
         [grabs](testing::InProcessApp&) { return grabs->opened.exchange(0) > 0; }},
        {"the entrance",
         [](testing::InProcessApp& p) {
             const bool ended = p.run(characters::entrance::run_entrance(
                 p.app->contexts().characters.get(), characters::entrance::EntranceSource::choose, "friend"));
             return std::string(ended ? "ok" : "no end");
         },
         // Her window shows first, whatever comes after.
         pet_shown},
        {"the film window",
         [](testing::InProcessApp& p) {
             // She is on screen: a film may stand beside her.
             EXPECT_TRUE(core::change_state(p.app->core(), [](core::AppSnapshot& s) { s.overlayVisible = true; }));
             p.shell.calls.clear();
             return answer(p.run(film::open_film_window(*p.app->contexts().film, "pet", "0190a1b2c3d47e5f8a9b0c1d2e3f4a5b",
                                                        "index.html?view=film&film=0190a1b2c3d47e5f8a9b0c1d2e3f4a5b&volume=",
                                                        "film_shown", nlohmann::json::object())));
         },
         [](testing::InProcessApp& p) { return p.shell.windows.contains("film"); }, "正在更新 Tulv，请稍候。"},
        {"the companion's start",
         [](testing::InProcessApp& p) {
             account::Account account;
             account.id = "acc-1";
             account.display_name = "小林";
             const account::Credentials credentials{"https://service.invalid", "acc-1", "", 4102444800};
             return answer(p.run(account::companion::start_companion(*p.app->contexts().account, std::move(account),
                                                                     credentials)));
         },
         // The account is kept for the next start.
         [](testing::InProcessApp& p) {
             return std::filesystem::exists(p.app->core().data_dir / account::kAccountCacheFile);
         },
         "正在更新 Tulv，请稍候。"},
    };
    for (const auto& opener : openers) {
        for (const bool installing : {true, false}) {
            SCOPED_TRACE(opener.name + (installing ? " while an update installs" : " otherwise"));
            testing::TempDir root;
            // Every program's grabber counts its opens: only the screenshot
            // start opens one.
            testing::InProcessApp program(root.path(), nullptr, [grabs](testing::InProcessApp&, testing::AppGiven& given) {
                given.platform.capture.screens = grabs.get();
            });
            ASSERT_TRUE(program.shell.create_window(testing::named_window("pet", false)));
            program.app->components().update().installing = installing;
            program.shell.calls.clear();

            const auto answered = opener.open(program);
            if (installing) {
                EXPECT_EQ(answered, opener.refused_answer);
                EXPECT_FALSE(opener.opened(program));
                // Not even the update window: these openers say nothing.
                EXPECT_TRUE(program.shell.calls.empty()) << program.shell.calls.front();
                EXPECT_FALSE(program.app->core().session.is_signed_in());
            } else {
                EXPECT_TRUE(opener.opened(program)) << answered;
            }
        }
    }
}

}  // namespace
}  // namespace tulv::app
