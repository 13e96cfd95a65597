// A capture from start to end on the fake shell: the windows it opens, the
// one-at-a-time rule, the watchdog on the hand-run clock, the failures that
// close what was begun, and the capture window's five commands.
#include "capture_fixture.h"

#include "capture/capture.h"

namespace tulv::capture {
namespace {

using nlohmann::json;

TEST_F(CaptureFixture, OpensOneHiddenFullScreenWindowPerDisplay) {
    monitors.push_back({"C", -1280, 0, 0, 1024, false});
    cursor = std::pair{2500, 10};
    ASSERT_TRUE(start());
    ASSERT_EQ(labels_with("capture-"), (std::vector<std::string>{"capture-0", "capture-1", "capture-2"}));
    const std::string screens = "0,0,1920,1080,1920,1080_1920,0,1280,1024,1280,1024_-1280,0,1,1024,1,1024";
    for (int i = 0; i < 3; ++i) {
        const auto label = "capture-" + std::to_string(i);
        SCOPED_TRACE(label);
        const auto& w = program->shell.windows.at(label);
        EXPECT_EQ(w.options.url,
                  "index.html?view=capture&session=1&screen=" + std::to_string(i) + "&screens=" + screens);
        EXPECT_FALSE(w.visible);
        EXPECT_FALSE(w.options.decorations);
        EXPECT_TRUE(w.options.always_on_top);
        EXPECT_TRUE(w.options.skip_taskbar);
        EXPECT_EQ(w.options.background, (shell::Rgba{0, 0, 0, 255}));
        EXPECT_EQ(w.position, (shell::PhysicalPosition{monitors[i].x, monitors[i].y}));
        ASSERT_TRUE(w.options.fullscreen_on);
    }
    EXPECT_EQ(program->shell.windows.at("capture-1").options.fullscreen_on, (shell::PhysicalPosition{2560, 512}));
    EXPECT_EQ(program->shell.windows.at("capture-1").size, (shell::PhysicalSize{1280, 1024}));
    EXPECT_TRUE(app->core().capture_in_progress);
    EXPECT_EQ((**app->capture().session.lock())->focus, 1u);

    // Only the display under the cursor takes the keyboard.
    for (const auto* label : {"capture-0", "capture-1"}) EXPECT_EQ(program->invoke(label, "capture_ready"), "ok null");
    EXPECT_TRUE(program->shell.windows.at("capture-0").visible);
    EXPECT_EQ(calls_with("focus capture-0"), 0u);
    EXPECT_EQ(calls_with("focus capture-1"), 1u);
    EXPECT_EQ(program->invoke("capture-1", "capture_ready"), "ok null");
    EXPECT_EQ(ready_count(), 3u);
}

TEST_F(CaptureFixture, ASecondStartChangesNothingUntilTheCaptureEnds) {
    ASSERT_TRUE(start());
    const auto created = calls_with("create_window");
    ASSERT_TRUE(start(CaptureMode::full));
    EXPECT_EQ(calls_with("create_window"), created);
    EXPECT_EQ((**app->capture().session.lock())->id, 1u);

    EXPECT_EQ(program->invoke("pet", "capture_cancel"), "error 只有截图窗口能这样调用。");
    EXPECT_TRUE(session_open());
    EXPECT_EQ(program->invoke("capture-1", "capture_cancel"), "ok null");
    EXPECT_TRUE(labels_with("capture-").empty());
    EXPECT_FALSE(session_open());
    EXPECT_FALSE(app->core().capture_in_progress);
    EXPECT_EQ(program->invoke("capture-0", "capture_ready"), "error 截图已经结束。");

    ASSERT_TRUE(start());
    EXPECT_EQ(url_of("capture-0").find("session=2&"), url_of("capture-0").find("session="));
    EXPECT_NE(url_of("capture-0").find("session=2&"), std::string::npos);
}

TEST_F(CaptureFixture, WindowsNotAllReadyInTimeAreAllClosed) {
    monitors.push_back({"C", 3200, 0, 800, 600, false});
    ASSERT_TRUE(start());
    for (const auto* label : {"capture-0", "capture-2"}) ASSERT_EQ(program->invoke(label, "capture_ready"), "ok null");
    ASSERT_TRUE(program->pump([&] { return clock->sleepers() == 1; }));
    clock->pass(0);
    ASSERT_TRUE(program->pump([&] { return labels_with("capture-").empty() && !app->core().capture_in_progress; }));
    EXPECT_FALSE(session_open());
    const auto lines = logged("capture_not_ready");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["data"], (json{{"session", 1}}));
}

TEST_F(CaptureFixture, AnEarlierWatchdogLeavesALaterCaptureAlone) {
    ASSERT_TRUE(start());
    ASSERT_EQ(program->invoke("capture-0", "capture_cancel"), "ok null");
    ASSERT_TRUE(start());
    ASSERT_TRUE(program->pump([&] { return clock->sleepers() == 2; }));
    clock->pass(0);
    // The first watchdog ended; the second still waits on its own session.
    ASSERT_TRUE(program->pump([&] { return watchdogs() == 1; }));
    EXPECT_TRUE(session_open());
    EXPECT_EQ(labels_with("capture-").size(), 2u);
    EXPECT_TRUE(logged("capture_not_ready").empty());

    // All ready: its own watchdog keeps it too.
    for (const auto* label : {"capture-0", "capture-1"}) ASSERT_EQ(program->invoke(label, "capture_ready"), "ok null");
    clock->pass(1);
    ASSERT_TRUE(program->pump_until_ended({"capture_watchdog"}));
    EXPECT_TRUE(session_open());
    EXPECT_TRUE(logged("capture_not_ready").empty());
}

// The screens stand still before their pixels travel; each display's
// picture goes once its window has painted, and whatever is still held goes
// with the session, however it ends.
TEST_F(CaptureFixture, TheHeldPicturesLastUntilEachWindowIsUp) {
    ASSERT_TRUE(start());
    EXPECT_EQ(grabber_log->taken(), (std::vector<std::string>{"freeze 2", "grab 0", "grab 1"}));
    EXPECT_EQ(program->invoke("capture-1", "capture_ready"), "ok null");
    EXPECT_EQ(calls_with("evaluate_script capture-1"), 1u);
    EXPECT_EQ(grabber_log->taken(), (std::vector<std::string>{"thaw 1"}));
    EXPECT_EQ(program->invoke("capture-0", "capture_cancel"), "ok null");
    EXPECT_TRUE(program->pump([&] { return !app->core().capture_in_progress; }));
    EXPECT_EQ(grabber_log->taken(), (std::vector<std::string>{"end"}));

    // A start that fails drops its pictures at once.
    grab_error = "BadMatch";
    ASSERT_TRUE(start());
    EXPECT_TRUE(program->pump([&] { return !app->core().capture_in_progress; }));
    EXPECT_EQ(grabber_log->taken(), (std::vector<std::string>{"freeze 2", "end"}));
}

TEST_F(CaptureFixture, AFailedStartClosesWhatItBegan) {
    struct Case {
        std::string name;
        std::function<void(CaptureFixture&)> arrange;
        std::string error;
    };
    const Case cases[] = {
        {"no display", [](CaptureFixture& f) { f.monitors.clear(); }, "没有可以截的显示器。"},
        {"a display that cannot be grabbed", [](CaptureFixture& f) { f.grab_error = "BadMatch"; }, "截屏失败：BadMatch"},
        // A window left by an earlier run takes the second label.
        {"the second window cannot be made",
         [](CaptureFixture& f) { f.program->shell.windows["capture-1"] = {}; },
         "无法建截图窗口：窗口 capture-1 已存在。"},
    };
    std::size_t failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        monitors = {{"A", 0, 0, 1920, 1080, true}, {"B", 1920, 0, 1280, 1024, false}, {"C", 3200, 0, 800, 600, false}};
        grab_error.reset();
        c.arrange(*this);
        ASSERT_TRUE(start());
        EXPECT_TRUE(program->pump([&] { return !app->core().capture_in_progress; }));
        EXPECT_TRUE(labels_with("capture-").empty());
        EXPECT_FALSE(session_open());
        const auto lines = logged("capture_failed");
        ASSERT_EQ(lines.size(), ++failures);
        EXPECT_EQ(lines.back()["data"]["error"], c.error);
    }
    // And a new start works.
    monitors = {{"A", 0, 0, 1920, 1080, true}};
    ASSERT_TRUE(start());
    EXPECT_EQ(labels_with("capture-"), (std::vector<std::string>{"capture-0"}));
}

TEST_F(CaptureFixture, ModesPreselectTheDisplayOrTheLastArea) {
    cursor = std::pair{2000, 500};
    ASSERT_TRUE(start(CaptureMode::full));
    EXPECT_TRUE(url_of("capture-0").ends_with("&selection=1920,0,1280,1024")) << url_of("capture-0");
    ASSERT_EQ(program->invoke("capture-0", "capture_cancel"), "ok null");

    cursor.reset();
    ASSERT_TRUE(start(CaptureMode::full));
    EXPECT_TRUE(url_of("capture-1").ends_with("&selection=0,0,1920,1080")) << url_of("capture-1");
    // Remembered, then cancelled: "last" has nothing yet.
    ASSERT_EQ(remember("capture-0", 10.5, 20, 2000, 300), "ok null");
    ASSERT_EQ(program->invoke("capture-0", "capture_cancel"), "ok null");
    ASSERT_TRUE(start(CaptureMode::last));
    EXPECT_EQ(url_of("capture-0").find("selection"), std::string::npos);

    // A completed capture is offered again while the layout stays.
    ASSERT_EQ(remember("capture-0", 10.5, 20, 2000, 300), "ok null");
    finish_capture_session(*app->contexts().capture);
    ASSERT_TRUE(program->pump([&] { return !app->core().capture_in_progress; }));
    ASSERT_TRUE(start(CaptureMode::last));
    EXPECT_TRUE(url_of("capture-1").ends_with("&selection=10.5,20,2000,300")) << url_of("capture-1");
    ASSERT_EQ(program->invoke("capture-0", "capture_cancel"), "ok null");

    monitors[1].width = 1920;
    ASSERT_TRUE(start(CaptureMode::last));
    EXPECT_EQ(url_of("capture-0").find("selection"), std::string::npos);
}

TEST_F(CaptureFixture, SyncReachesTheOtherCaptureWindowsOnly) {
    monitors.push_back({"C", 3200, 0, 800, 600, false});
    ASSERT_TRUE(start());
    program->shell.windows["pin-4"] = {};
    const json state = {{"selection", nullptr}, {"tool", "pen"}, {"shapes", json::array({{{"kind", "text"}}})}};
    ASSERT_EQ(program->invoke("capture-0", "capture_sync", {{"state", state}}), "ok null");
    std::vector<std::string> targets;
    {
        std::lock_guard lock(program->shell.record_mutex);
        for (const auto& e : program->shell.emitted)
            if (e.event == "capture-sync") {
                targets.push_back(e.target.value_or("all"));
                EXPECT_EQ(json::parse(e.payload), state);
            }
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"capture-1", "capture-2"}));
    EXPECT_EQ(program->invoke("pin-4", "capture_sync", {{"state", state}}), "error 只有截图窗口能这样调用。");
}

TEST_F(CaptureFixture, RememberKeepsOnlyASelectionInsideTheDisplays) {
    ASSERT_TRUE(start());
    EXPECT_EQ(remember("capture-1", -0.5, 0, 3200.5, 1080.5), "ok null");
    EXPECT_EQ(remember("capture-1", 0, 0, 3201, 10), "error 选区超出了截图。");
    EXPECT_EQ(remember("capture-1", 0, 0, 0, 10), "error 选区超出了截图。");
    EXPECT_EQ((**app->capture().session.lock())->selection, (Selection{-0.5, 0, 3200.5, 1080.5}));
    EXPECT_EQ(remember("pet", 0, 0, 10, 10), "error 只有截图窗口能这样调用。");
    EXPECT_EQ(program->invoke("capture-0", "capture_remember", {{"x", 0}, {"y", 0}, {"width", 1}}).rfind("error invalid args", 0),
              0u);
    ASSERT_EQ(program->invoke("capture-0", "capture_cancel"), "ok null");
    EXPECT_EQ(remember("capture-1", 0, 0, 10, 10), "error 截图已经结束。");
}

TEST_F(CaptureFixture, TextsAreTheCatalogueEntriesOfTheCaptureView) {
    ASSERT_TRUE(start());
    auto& catalogue = app->core().catalogue.state;
    EXPECT_EQ(program->invoke("capture-0", "capture_texts"), "error 截图文案还没有就绪。");
    **catalogue.locale.lock() = "zh";
    (**catalogue.messages.lock())["zh"] = {{"capture.rect", "矩形"}, {"capture.blur", "模糊"}, {"tray.quit", "退出"}};
    (**catalogue.messages.lock())["en"] = {{"tray.quit", "Quit"}};
    EXPECT_EQ(program->invoke("capture-0", "capture_texts"), R"(ok {"capture.blur":"模糊","capture.rect":"矩形"})");
    **catalogue.locale.lock() = "en";
    EXPECT_EQ(program->invoke("capture-0", "capture_texts"), "error 截图文案还没有就绪。");
    EXPECT_EQ(program->invoke("pin-1", "capture_texts"), "error 只有截图窗口能这样调用。");
}

}  // namespace
}  // namespace tulv::capture
