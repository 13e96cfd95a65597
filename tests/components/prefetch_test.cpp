#include "components/prefetch.h"

#include <gtest/gtest.h>

#include <set>

#include "base/read_file.h"
#include "components/commands.h"
#include "components/component_fixture.h"
#include "components/install.h"
#include "log/logger.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each leftover name goes whether it is a folder (with what it holds) or a
// file; every other name stays, whatever it looks like.
TEST(ComponentLeftovers, PendingStagingAndOldNamesGoAsFoldersOrFiles) {
    struct Entry {
        std::string name;
        bool leftover;
    };
    const Entry entries[] = {
        {"voice", false},
        {"vuravirode", false},
        {"voice.pending", true},
        {"voice.staging.3", true},
        {"vuravirode.old.1", true},
        {"notes.pending.txt", false},
        {"voice.staging2", false},
        {"x.old.y", true},
        {"voice.0123abcd.zip.pending", true},
        {"other.staging.c", true},
        {".old.", true},
        {"voice.PENDING", false},
        {"voice.Staging.3", false},
        {"voice.old", false},
    };
    for (const bool folders : {true, false}) {
        SCOPED_TRACE(folders ? "folders" : "files");
        testing::TempDir dir;
        const auto root = components_root(dir.path());
        for (const auto& e : entries) {
            if (folders) testing::write_file(root / e.name / "inside" / "deeper", "x");
            else testing::write_file(root / e.name, "x");
        }
        clean_component_leftovers(dir.path());
        std::set<std::string> want;
        for (const auto& e : entries)
            if (!e.leftover) want.insert(e.name);
        std::set<std::string> got;
        for (const auto& entry : fs::directory_iterator(root)) got.insert(entry.path().filename().string());
        EXPECT_EQ(got, want);
    }
    // No root at all: nothing to do, nothing fails.
    testing::TempDir empty;
    clean_component_leftovers(empty.path());
    EXPECT_FALSE(fs::exists(components_root(empty.path())));
}

using ComponentPrefetch = ComponentFixture;

// Signed out, the task only polls (each poll one wait of the injected clock);
// the first poll after the sign-in installs.
TEST_F(ComponentPrefetch, WaitsForTheSignInThenInstalls) {
    publish_voice();
    hold_sleeps = true;
    spawn_component_prefetch(*ctx);
    ASSERT_TRUE(program->pump([&] { return sleep_count() == 1; }));
    release_sleep();
    ASSERT_TRUE(program->pump([&] { return sleep_count() == 2; }));
    EXPECT_EQ(sleeps(), (std::vector<std::chrono::steady_clock::duration>{3s, 3s}));
    EXPECT_EQ(service->count("GET", kManifest), 0u);
    app->core().session.set_signed_in(true);
    release_sleep();
    ASSERT_TRUE(program->pump_until_ended({"component-prefetch"}));
    EXPECT_EQ(sleep_count(), 2u);
    EXPECT_EQ(progress_json(component_status(*ctx, ComponentKind::voice)),
              R"({"kind":"voice","stage":"ready","percent":100,"error":null})");
}

TEST_F(ComponentPrefetch, TheSameDigestInstalledDownloadsNothing) {
    const auto archive = publish_voice();
    const auto folder = component_dir(root.path(), ComponentKind::voice);
    testing::write_file(folder / "runtime.json", "{\"kept\":true}");
    testing::write_file(folder / "installed.json", installed_json({"0.9.0", archive.sha256}));
    app->core().session.set_signed_in(true);
    spawn_component_prefetch(*ctx);
    ASSERT_TRUE(program->pump_until_ended({"component-prefetch"}));
    EXPECT_EQ(service->count("GET", kManifest), 1u);
    EXPECT_EQ(service->count("GET", kVoiceArchive), 0u);
    EXPECT_TRUE(progress_events().empty());
    EXPECT_EQ(read_file(folder / "runtime.json").value_or(""), "{\"kept\":true}");
}

// A leftover of an interrupted install goes before the install starts; a
// failed prefetch leaves one warning.
TEST_F(ComponentPrefetch, CleansFirstAndLogsAFailure) {
    const auto leftover = components_root(root.path()) / ("voice.staging." + std::string(32, 'e'));
    testing::write_file(leftover / "runtime.json", "{}");
    app->core().session.set_signed_in(true);
    spawn_component_prefetch(*ctx);
    ASSERT_TRUE(program->pump_until_ended({"component-prefetch"}));
    EXPECT_FALSE(fs::exists(leftover));
    log::flush_log();
    std::string warnings;
    for (const auto& entry : fs::directory_iterator(root.path() / "work/logs"))
        for (const auto& line : testing::read_lines(entry.path()))
            if (line.find("component_prefetch_failed") != std::string::npos) warnings += line + "\n";
    EXPECT_NE(warnings.find("服务端未发布 voice 组件。"), std::string::npos) << warnings;
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1);
}

// What the program does after a sign-in: the stand-in voice component, signed
// at build time, is fetched, verified and extracted; the windows then hear
// "ready". A tampered copy behind the same entry is refused and the folder
// stays as it was.
TEST_F(ComponentPrefetch, ASignedInProgramFetchesTheStandInAndRefusesATamperedOne) {
    testing::publish_dev_voice(*dev);
    program->install_router([] { return true; });
    app->core().session.set_signed_in(true);
    spawn_component_prefetch(*ctx);
    ASSERT_TRUE(program->pump_until_ended({"component-prefetch"}));
    EXPECT_EQ(program->invoke("chat", "component_status", {{"kind", "voice"}}),
              R"(ok {"kind":"voice","stage":"ready","percent":100,"error":null})");
    const auto folder = component_dir(root.path(), ComponentKind::voice);
    const auto runtime = read_file(folder / "runtime.json");
    ASSERT_TRUE(runtime);

    auto bytes = read_file(fs::path(TULV_DEV_COMPONENTS_DIR) / "voice.zip").value();
    bytes[bytes.size() / 3] ^= 0x20;
    auto manifest = nlohmann::json::parse(dev->manifest().body);
    manifest["voice"]["sha256"] = testing::sha256_hex_of(bytes);
    dev->set_entry("voice", manifest["voice"]);
    dev->replace_bytes("voice", bytes);
    const auto refused = program->run(install_component_future(*ctx, ComponentKind::voice, Refresh::yes));
    ASSERT_TRUE(refused && !*refused);
    EXPECT_EQ(refused->error(), "组件签名校验失败。");
    EXPECT_EQ(read_file(folder / "runtime.json"), runtime);
    EXPECT_EQ(program->invoke("chat", "component_status", {{"kind", "voice"}}),
              R"(ok {"kind":"voice","stage":"failed","percent":0,"error":"组件签名校验失败。"})");
}

}  // namespace
}  // namespace tulv::components
