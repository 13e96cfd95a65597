// The four ends of a capture on the fake shell: the clipboard read back,
// the save dialog, the private copy for the image program, and the pins with
// their window commands.
#include "capture/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "capture/image_route.h"
#include "capture_fixture.h"

namespace tulv::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct OutputFixture : CaptureFixture {
    void SetUp() override {
        CaptureFixture::SetUp();
        ASSERT_TRUE(start());
    }
    std::string output(std::string command, std::string body, std::string label = "capture-0") {
        return program->finish(program->start_raw(std::move(label), std::move(command), std::move(body)));
    }
    std::vector<nlohmann::json> output_failures() { return logged("capture_output_failed"); }
    unsigned mode_of(const fs::path& path) {
        struct stat info{};
        if (::lstat(path.c_str(), &info) != 0) return 0;
        return info.st_mode & 0777;
    }
};

TEST_F(OutputFixture, BodiesAreCheckedBeforeAnything) {
    EXPECT_EQ(output("capture_to_clipboard", rendered(2, 2), "pet"), "error 只有截图窗口能这样调用。");
    // A JSON body is no picture, and not worth a log line.
    EXPECT_EQ(program->invoke("capture-0", "capture_to_clipboard", {{"x", 1}}), "error 截图图片无效。");
    EXPECT_TRUE(output_failures().empty());
    // A wrong picture found by the clipboard's decoding is logged; the file's
    // is refused before its dialog.
    EXPECT_EQ(output("capture_to_clipboard", rendered(2, 2).substr(0, 8)), "error 截图图片无效。");
    EXPECT_EQ(output("capture_to_file", rendered(2, 2) + "x"), "error 截图图片无效。");
    EXPECT_TRUE(program->shell.file_dialogs.empty());
    const auto failures = output_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["data"], (nlohmann::json{{"output", "clipboard"}, {"error", "截图图片无效。"}}));
    EXPECT_TRUE(session_open());
}

TEST_F(OutputFixture, TheClipboardIsReadBackAndRetriedUntilItHoldsThePicture) {
    ASSERT_EQ(remember("capture-1", 100, 50, 3, 2), "ok null");
    // Busy at first: the second attempt holds it, after one pause.
    program->shell.fail_next("put_clipboard_image", "无法写入剪贴板：busy");
    EXPECT_EQ(output("capture_to_clipboard", rendered(3, 2)), "ok null");
    EXPECT_EQ(clock->pauses(), (std::vector<std::chrono::milliseconds>{40ms}));
    ASSERT_TRUE(program->shell.clipboard);
    EXPECT_EQ(program->shell.clipboard->width, 3u);
    EXPECT_EQ(program->shell.clipboard->offset, 8u);
    // Done: the windows go and the area is kept for "capture-last".
    ASSERT_TRUE(program->pump([&] { return !app->core().capture_in_progress; }));
    EXPECT_TRUE(labels_with("capture-").empty());
    EXPECT_EQ((**app->capture().last_capture.lock())->selection, (Selection{100, 50, 3, 2}));
    EXPECT_TRUE(output_failures().empty());
}

TEST_F(OutputFixture, AClipboardThatNeverHoldsThePictureFailsAndKeepsTheWindows) {
    program->shell.clipboard_reads_back = shell::PhysicalSize{1, 1};
    EXPECT_EQ(output("capture_to_clipboard", rendered(3, 2)), "error 写入后剪贴板里不是这张截图。");
    EXPECT_EQ(calls_with("put_clipboard_image"), 8u);
    EXPECT_EQ(clock->pauses().size(), 7u);
    EXPECT_TRUE(session_open());
    EXPECT_EQ(labels_with("capture-").size(), 2u);
    ASSERT_EQ(output_failures().size(), 1u);
    // The same window may try again.
    program->shell.clipboard_reads_back.reset();
    EXPECT_EQ(output("capture_to_clipboard", rendered(3, 2)), "ok null");
}

TEST_F(OutputFixture, SaveAsksWhereAndWritesAPngThere) {
    EXPECT_EQ(output("capture_to_file", rendered(4, 3)), "ok null");
    ASSERT_EQ(program->shell.file_dialogs.size(), 1u);
    const auto& asked = program->shell.file_dialogs[0];
    EXPECT_EQ(asked.kind, os::FileDialogKind::save);
    EXPECT_EQ(asked.filters, (std::vector<os::FileFilter>{{"PNG", {"png"}}}));
    EXPECT_TRUE(asked.suggested_name.starts_with("Tulv-") && asked.suggested_name.ends_with(".png"));
    EXPECT_EQ(asked.suggested_name.size(), std::string("Tulv-20261215-201500.png").size());
    // Cancelled: nothing written, nothing logged, the capture stays.
    EXPECT_TRUE(session_open());
    EXPECT_TRUE(output_failures().empty());

    const auto target = root.path() / "shots" / "new" / "a.png";
    program->shell.file_answer = std::vector<std::string>{target.string()};
    EXPECT_EQ(output("capture_to_file", rendered(4, 3)), "ok null");
    const auto bytes = testing::read_text(target);
    EXPECT_TRUE(bytes.starts_with("\x89PNG\r\n\x1a\n"));
    ASSERT_TRUE(program->pump([&] { return !app->core().capture_in_progress; }));
}

TEST_F(OutputFixture, OpenWritesAPrivateCopyAndHandsItToTheDefaultProgram) {
    const auto runtime = root.path() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1), 0);
    program->shell.fail_next("open_file", "没有能打开 PNG 的程序");
    EXPECT_EQ(output("capture_open_with", rendered(2, 2)), "error 无法打开截图：没有能打开 PNG 的程序");
    EXPECT_EQ(output("capture_open_with", rendered(2, 2)), "ok null");
    ::unsetenv("XDG_RUNTIME_DIR");
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(runtime / "tulv-capture")) copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(mode_of(runtime / "tulv-capture"), 0700u);
    for (const auto& copy : copies) {
        EXPECT_EQ(mode_of(copy), 0600u);
        EXPECT_TRUE(copy.filename().string().starts_with("Tulv-"));
        EXPECT_EQ(calls_with("open_file " + copy.string()), 1u);
    }
    const auto failures = output_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["data"]["output"], "open");
}

TEST(OpenCopies, GoOnlyWhereNobodyElseCanReachThem) {
    testing::TempDir root;
    const auto fallback = root.path() / "data" / "capture-open";
    const auto good = root.path() / "good";
    const auto shared = root.path() / "shared";
    const auto planted = root.path() / "planted";
    for (const auto& dir : {good, shared, planted, root.path() / "elsewhere"}) fs::create_directories(dir);
    fs::permissions(good, fs::perms::owner_all);
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(planted, fs::perms::owner_all);
    // Another user's link where our folder would be.
    fs::create_directory_symlink(root.path() / "elsewhere", planted / "tulv-capture");
    struct Case {
        std::string name;
        std::optional<fs::path> runtime;
        fs::path want;
    };
    const Case cases[] = {
        {"runtime folder", good, good / "tulv-capture"},
        {"no runtime folder", std::nullopt, fallback},
        {"a runtime folder others can read", shared, fallback},
        {"a link planted in it", planted, fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = open_copy_folder(c.runtime, fallback);
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, c.want);
        struct stat info{};
        ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }

    // A name already taken (or a link planted under it) is never written
    // through: the copy takes the next free name.
    const auto folder = good / "tulv-capture";
    fs::create_symlink(root.path() / "elsewhere" / "victim", folder / "Tulv-1.png");
    const auto first = write_private_copy(folder, "Tulv-1.png", "png-bytes");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->filename(), "Tulv-1-2.png");
    EXPECT_FALSE(fs::exists(root.path() / "elsewhere" / "victim"));
    EXPECT_EQ(testing::read_text(*first), "png-bytes");

    // Older than a day, strictly, goes.
    const auto now = fs::file_time_type::clock::now();
    std::ofstream(folder / "day-old").put('x');
    std::ofstream(folder / "older").put('x');
    fs::last_write_time(folder / "day-old", now - 86'400s);
    fs::last_write_time(folder / "older", now - 86'401s);
    remove_old_copies(folder, now);
    EXPECT_TRUE(fs::exists(folder / "day-old"));
    EXPECT_FALSE(fs::exists(folder / "older"));
    EXPECT_TRUE(fs::exists(*first));
}

TEST_F(OutputFixture, APinOpensAtTheSelectionAndLivesUntilItsWindowGoes) {
    EXPECT_EQ(output("capture_to_pin", rendered(300, 200)), "error 还没有选区。");
    ASSERT_EQ(remember("capture-0", 2000, 100, 300, 200), "ok null");
    const auto answer = program->start_raw("capture-0", "capture_to_pin", rendered(300, 200));
    ASSERT_TRUE(program->pump([&] { return program->shell.windows.contains("pin-2"); }));
    const auto& pin = program->shell.windows.at("pin-2");
    EXPECT_EQ(pin.options.url, "index.html?view=pin&id=2");
    EXPECT_FALSE(pin.visible);
    EXPECT_EQ(pin.position, (shell::PhysicalPosition{2000, 100}));
    EXPECT_EQ(pin.size, (shell::PhysicalSize{300, 200}));
    // The capture waits for the pin's page.
    EXPECT_TRUE(session_open());
    EXPECT_EQ(program->invoke("pin-2", "pin_ready"), "ok null");
    EXPECT_EQ(program->finish(answer), "ok null");
    ASSERT_TRUE(program->pump([&] { return labels_with("capture-").empty(); }));
    EXPECT_TRUE(program->shell.windows.at("pin-2").visible);
    EXPECT_EQ(program->invoke("pin-2", "pin_ready"), "ok null");

    const auto served = serve_capture_image(app->capture(), {"GET", "/pin/2", std::nullopt});
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, rendered(300, 200));

    struct Zoom {
        nlohmann::json args;
        std::string want;
    };
    const Zoom zooms[] = {
        {{{"width", 15}, {"height", 100}, {"anchorX", 0}, {"anchorY", 0}}, "error 贴图大小无效。"},
        {{{"width", 16'385}, {"height", 100}, {"anchorX", 0}, {"anchorY", 0}}, "error 贴图大小无效。"},
        {{{"width", 600}, {"height", 400}, {"anchorX", 150}, {"anchorY", 100}}, "ok null"},
    };
    for (const auto& z : zooms) EXPECT_EQ(program->invoke("pin-2", "pin_zoom", z.args), z.want) << z.args;
    EXPECT_EQ(program->shell.windows.at("pin-2").position, (shell::PhysicalPosition{1850, 0}));
    EXPECT_EQ(program->shell.windows.at("pin-2").size, (shell::PhysicalSize{600, 400}));
    // The smallest pin is 16 pixels each way: a refused size leaves the window as it was.
    EXPECT_EQ(program->invoke("pin-2", "pin_zoom", {{"width", 16}, {"height", 15}, {"anchorX", 0}, {"anchorY", 0}}),
              "error 贴图大小无效。");
    EXPECT_EQ(program->shell.windows.at("pin-2").size, (shell::PhysicalSize{600, 400}));
    EXPECT_EQ(program->invoke("pin-2", "pin_zoom", {{"width", 16}, {"height", 16}, {"anchorX", 0}, {"anchorY", 0}}),
              "ok null");
    EXPECT_EQ(program->shell.windows.at("pin-2").size, (shell::PhysicalSize{16, 16}));
    EXPECT_EQ(program->invoke("capture-0", "pin_zoom", zooms[2].args), "error 只有贴图窗口能这样调用。");
    EXPECT_EQ(program->invoke("pin-2", "pin_drag"), "ok null");
    EXPECT_EQ(calls_with("begin_drag pin-2"), 1u);

    EXPECT_EQ(program->invoke("pin-2", "pin_close"), "ok null");
    EXPECT_FALSE(program->shell.windows.contains("pin-2"));
    EXPECT_EQ(serve_capture_image(app->capture(), {"GET", "/pin/2", std::nullopt}).body, "这张贴图已经收起。");
    EXPECT_EQ(program->invoke("pin-", "pin_close"), "error 只有贴图窗口能这样调用。");
}

TEST_F(OutputFixture, ANinthPinEvictsTheOldestAndAnUnreadyPageIsNotWaitedForLong) {
    for (std::uint64_t id = 100; id < 108; ++id) {
        program->shell.windows["pin-" + std::to_string(id)] = {};
        Pin pin;
        pin.id = id;
        pin.image = std::make_shared<const std::string>("old");
        (**app->capture().pins.lock()).push_back(std::move(pin));
    }
    app->capture().pin_ready_limit = 1ms;
    ASSERT_EQ(remember("capture-1", 1920, 0, 10, 10), "ok null");
    EXPECT_EQ(output("capture_to_pin", rendered(10, 10)), "ok null");
    ASSERT_TRUE(program->pump([&] { return !program->shell.windows.contains("pin-100"); }));
    std::vector<std::uint64_t> ids;
    for (const auto& pin : **app->capture().pins.lock()) ids.push_back(pin.id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{101, 102, 103, 104, 105, 106, 107, 2}));
    // Never reported ready: still hidden, the capture closed anyway.
    EXPECT_FALSE(program->shell.windows.at("pin-2").visible);
    ASSERT_TRUE(program->pump([&] { return labels_with("capture-").empty(); }));
}

}  // namespace
}  // namespace tulv::capture
