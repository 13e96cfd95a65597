// The screen snapshot: the fitting step (sizes, the quality steps, the cap
// and its edges, alpha dropped) and the choice of display and the refusals
// of the outreach and call snapshots, on a fake desktop.
#include "desktop/screen_snapshot.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <random>

#include "desktop/foreground.h"
#include "os/screen_grab.h"
#include "support/test_helpers.h"

namespace tulv::desktop::screen_snapshot {
namespace {

os::RgbaPicture flat(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba = {40, 120, 200, 255}) {
    os::RgbaPicture p{w, h, {}};
    p.rgba.reserve(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) p.rgba.insert(p.rgba.end(), rgba.begin(), rgba.end());
    return p;
}

// Noise does not compress: the cap's edges show on small pictures.
os::RgbaPicture noise(std::uint32_t w, std::uint32_t h) {
    std::mt19937 random(7);
    os::RgbaPicture p{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    for (auto& byte : p.rgba) byte = static_cast<std::uint8_t>(random());
    return p;
}

// The JPEG's size, components and sampling, and its first pixel.
struct Decoded {
    std::uint32_t width = 0, height = 0;
    int components = 0;
    bool full_chroma = true;
    std::array<int, 3> first{};
};
Decoded decode(const std::vector<std::uint8_t>& jpeg) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    jpeg_read_header(&info, TRUE);
    Decoded d{info.image_width, info.image_height, info.num_components};
    for (int c = 0; c < info.num_components; ++c)
        d.full_chroma = d.full_chroma && info.comp_info[c].h_samp_factor == 1 && info.comp_info[c].v_samp_factor == 1;
    jpeg_start_decompress(&info);
    std::vector<unsigned char> row(std::size_t(info.output_width) * info.output_components);
    unsigned char* rows[] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    d.first = {row[0], row[1], row[2]};
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return d;
}

std::string sizes(const std::vector<Attempt>& tried) {
    std::string out;
    for (const auto& a : tried) out += std::to_string(a.width) + "x" + std::to_string(a.height) + "@" + std::to_string(a.quality) + " ";
    return out;
}

TEST(FitSnapshotJpeg, ScalesTheLongerSideTo1600AndEncodesFullChroma) {
    struct Case {
        std::uint32_t w, h;
        std::string want;
    };
    const Case cases[] = {
        {1920, 1080, "1600x900@70 "},
        {3840, 2160, "1600x900@70 "},
        {1600, 1200, "1600x1200@70 "},
        {4000, 1, "1600x1@70 "},
        {1, 4000, "1x1600@70 "},
        {640, 480, "640x480@70 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<Attempt> tried;
        const auto fitted = fit_snapshot_jpeg(flat(c.w, c.h), kSnapshotLimit, &tried);
        ASSERT_TRUE(fitted) << fitted.error();
        EXPECT_EQ(sizes(tried), c.want);
        const auto d = decode(fitted->jpeg);
        EXPECT_EQ(std::to_string(d.width) + "x" + std::to_string(d.height) + "@70 ", c.want);
        EXPECT_EQ(d.components, 3);
        EXPECT_TRUE(d.full_chroma);
        EXPECT_LE(fitted->jpeg.size(), kSnapshotLimit);
        // The colour survives the scaling and the encoding.
        EXPECT_NEAR(d.first[0], 40, 3);
        EXPECT_NEAR(d.first[1], 120, 3);
        EXPECT_NEAR(d.first[2], 200, 3);
    }
}

TEST(FitSnapshotJpeg, AlphaIsDroppedNotBlended) {
    const auto fitted = fit_snapshot_jpeg(flat(64, 64, {250, 10, 10, 0}));
    ASSERT_TRUE(fitted);
    const auto d = decode(fitted->jpeg);
    EXPECT_NEAR(d.first[0], 250, 4);
    EXPECT_NEAR(d.first[1], 10, 4);
}

TEST(FitSnapshotJpeg, LowersTheQualityThenTheSizeUntilItFits) {
    const auto picture = noise(300, 300);
    const auto at70 = fit_snapshot_jpeg(picture, std::size_t(-1));
    ASSERT_TRUE(at70);
    const std::size_t exact = at70->jpeg.size();
    struct Case {
        std::string name;
        os::RgbaPicture picture;
        std::size_t limit;
        std::string tried;
        std::string result;
    };
    const Case cases[] = {
        {"exactly the limit at 70", picture, exact, "300x300@70 ", "ok"},
        {"one byte over: again at 55", picture, exact - 1, "300x300@70 300x300@55 ", "ok"},
        {"a longer side of 200 cannot shrink", noise(200, 120), 1,
         "200x120@70 200x120@55 200x120@40 200x120@30 ", std::string(kTooLarge)},
        {"201 shrinks to 161 and starts at 70 again", noise(201, 120), 1,
         "201x120@70 201x120@55 201x120@40 201x120@30 161x96@70 161x96@55 161x96@40 161x96@30 ",
         std::string(kTooLarge)},
        {"an empty picture", os::RgbaPicture{0, 0, {}}, kSnapshotLimit, "", std::string(kEncodeFailed) + "图像大小不对"},
        {"pixels missing", os::RgbaPicture{2, 2, {1, 2, 3}}, kSnapshotLimit, "", std::string(kEncodeFailed) + "图像大小不对"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Attempt> tried;
        const auto fitted = fit_snapshot_jpeg(c.picture, c.limit, &tried);
        EXPECT_EQ(sizes(tried), c.tried);
        EXPECT_EQ(fitted ? std::string("ok") : fitted.error(), c.result);
        if (fitted) {
            EXPECT_LE(fitted->jpeg.size(), c.limit);
        }
    }
}

TEST(SnapshotDataUrl, IsPaddedStandardBase64) {
    EXPECT_EQ(snapshot_data_url({0xff, 0xd8, 0xff, 0xfb}), "data:image/jpeg;base64,/9j/+w==");
}

class FakeSenses final : public Senses {
public:
    Result<std::optional<ForegroundInfo>> read_foreground(bool) override { return front; }
    Presence presence() override { return {0, locked, unconfirmed}; }
    bool sound_playing() override { return false; }
    Result<std::optional<ForegroundInfo>> front = std::optional<ForegroundInfo>{};
    bool locked = false;
    bool unconfirmed = false;
};

class FakeGrabber final : public os::ScreenGrabber {
public:
    Result<std::vector<os::Monitor>> monitors() override { return listed; }
    Result<std::optional<os::Area>> window_area(std::uint64_t window) override {
        if (window == 2) return std::optional<os::Area>{os::Area{1900, 100, 2500, 600}};
        return std::optional<os::Area>{};
    }
    Result<os::GrabbedScreen> grab(const os::Monitor& monitor) override {
        grabbed.push_back(monitor.name);
        if (!grab_error.empty()) return fail(grab_error);
        return os::GrabbedScreen{monitor.x, monitor.y, 32, 16, flat(32, 16).rgba};
    }
    Result<std::vector<os::Monitor>> listed = std::vector<os::Monitor>{
        {"left", 0, 0, 1920, 1080, false}, {"right", 1920, 0, 1920, 1080, true}, {"far", 3840, 0, 800, 600, false}};
    std::string grab_error;
    std::vector<std::string> grabbed;
};

std::optional<ForegroundInfo> window(std::string process, std::uint64_t handle) {
    return ForegroundInfo{{"App", "a title", process}, false, handle};
}

std::string shown(const OutreachGrab& grab) {
    if (!grab) return grab.error().kind == SnapshotError::excluded ? "excluded" : grab.error().text;
    const auto& taken = *grab;
    return taken.data_url.starts_with("data:image/jpeg;base64,/9j/") ? "taken" : "bad url";
}

TEST(SnapshotForOutreach, TakesTheDisplayInFrontOrRefuses) {
    attention_settings::AttentionSettings settings;
    settings.ignore_processes = {"keepassxc"};
    struct Case {
        std::string name;
        std::function<void(FakeSenses&, FakeGrabber&)> set;
        std::string want;
        std::string grabbed;
    };
    const Case cases[] = {
        {"the window's display", [](FakeSenses& s, FakeGrabber&) { s.front = window("editor", 2); }, "taken", "right"},
        {"no window: the primary display", [](FakeSenses&, FakeGrabber&) {}, "taken", "right"},
        {"a window gone meanwhile: the primary",
         [](FakeSenses& s, FakeGrabber&) { s.front = window("editor", 9); }, "taken", "right"},
        {"no primary display",
         [](FakeSenses&, FakeGrabber& g) { g.listed = std::vector<os::Monitor>{{"a", 0, 0, 10, 10, false}}; },
         std::string(kNoPrimary), ""},
        {"locked", [](FakeSenses& s, FakeGrabber&) { s.locked = true; s.front = window("editor", 2); },
         std::string(kLocked), ""},
        {"a lock service that did not answer", [](FakeSenses& s, FakeGrabber&) { s.unconfirmed = true; },
         std::string(kLocked), ""},
        {"an ignored window", [](FakeSenses& s, FakeGrabber&) { s.front = window("keepassxc", 2); }, "excluded", ""},
        {"the lookup fails", [](FakeSenses& s, FakeGrabber&) { s.front = fail("读取窗口列表失败：x"); },
         "读取窗口列表失败：x", ""},
        {"the displays cannot be read", [](FakeSenses&, FakeGrabber& g) { g.listed = fail("no randr"); },
         std::string(kDisplaysUnreadable) + "no randr", ""},
        {"the grab fails", [](FakeSenses&, FakeGrabber& g) { g.grab_error = "BadMatch"; },
         std::string(kGrabFailed) + "BadMatch", "right"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSenses senses;
        FakeGrabber grabber;
        c.set(senses, grabber);
        EXPECT_EQ(shown(snapshot_for_outreach({senses, grabber}, settings)), c.want);
        EXPECT_EQ(grabber.grabbed.empty() ? "" : grabber.grabbed.back(), c.grabbed);
    }
}

TEST(TakeCallSnapshot, IgnoresFiltersAndFallsBackToAnyDisplay) {
    struct Case {
        std::string name;
        std::function<void(FakeSenses&, FakeGrabber&)> set;
        std::string want;
        std::string grabbed;
    };
    const Case cases[] = {
        {"an ignored window is still taken", [](FakeSenses& s, FakeGrabber&) { s.front = window("keepassxc", 2); },
         "ok", "right"},
        {"a failed lookup: the primary", [](FakeSenses& s, FakeGrabber&) { s.front = fail("x"); }, "ok", "right"},
        {"no primary: the first listed",
         [](FakeSenses&, FakeGrabber& g) {
             g.listed = std::vector<os::Monitor>{{"a", 0, 0, 10, 10, false}, {"b", 10, 0, 10, 10, false}};
         },
         "ok", "a"},
        {"no display", [](FakeSenses&, FakeGrabber& g) { g.listed = std::vector<os::Monitor>{}; },
         std::string(kCallNoDisplay), ""},
        {"displays unreadable", [](FakeSenses&, FakeGrabber& g) { g.listed = fail("no randr"); },
         std::string(kCallDisplaysUnreadable) + "no randr", ""},
        {"locked", [](FakeSenses& s, FakeGrabber&) { s.locked = true; }, std::string(kCallLocked), ""},
        {"lock unconfirmed", [](FakeSenses& s, FakeGrabber&) { s.unconfirmed = true; }, std::string(kCallLocked), ""},
        {"the grab fails", [](FakeSenses&, FakeGrabber& g) { g.grab_error = "BadMatch"; },
         std::string(kCallGrabFailed) + "BadMatch", "right"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSenses senses;
        FakeGrabber grabber;
        c.set(senses, grabber);
        const auto taken = take_call_snapshot({senses, grabber});
        EXPECT_EQ(taken ? std::string("ok") : taken.error(), c.want);
        EXPECT_EQ(grabber.grabbed.empty() ? "" : grabber.grabbed.back(), c.grabbed);
        // `bytes` counts the JPEG, not its base64 text.
        if (taken) {
            EXPECT_EQ(taken->data_url.size(), 23 + (taken->bytes + 2) / 3 * 4);
        }
    }
}

TEST(NearestMonitor, MostOverlapElseClosest) {
    const std::vector<os::Monitor> monitors = {{"a", 0, 0, 100, 100, false}, {"b", 100, 0, 100, 100, true}};
    struct Case {
        os::Area area;
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {{10, 10, 50, 50}, 0},       // inside the first
        {{80, 10, 180, 50}, 1},      // more of it on the second
        {{300, 10, 350, 50}, 1},     // beside the second, nearer to it
        {{-60, -60, -10, -10}, 0},   // above and left of the first
    };
    for (const auto& c : cases) EXPECT_EQ(os::nearest_monitor(c.area, monitors), c.want);
    EXPECT_EQ(os::nearest_monitor({0, 0, 1, 1}, {}), std::nullopt);
}

}  // namespace
}  // namespace tulv::desktop::screen_snapshot
