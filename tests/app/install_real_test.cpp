// Tulv installed as a desktop program from a real release: the release that
// scripts/release built with a key made for the test (its folder named by
// $TULV_RELEASE_DIR, the key by $TULV_RELEASE_KEY; CI builds both before
// the tests). Installed for one user
// into a home of the test's own, started through `program/current` to its
// login window, updated by the real flow to a newer release of the same
// build from the development service, and uninstalled down to the player's
// data; a release that does not check out is refused before anything is
// extracted; and the Debian package, unpacked into a folder of its own,
// passes lintian and starts to its login window without updating itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/read_file.h"
#include "support/dev_service_components.h"
#include "support/dev_service_updates.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"
#include "support/poll.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kAppId = "app.tulv.companion";
constexpr int kCommandLimit = 120;

// The release folder as scripts/release wrote it, what it holds, and the
// secret key that signed it.
struct BuiltRelease {
    fs::path folder;
    fs::path secret_key;
    std::string version;
    fs::path program_folder;
    fs::path archive;
    fs::path package;
};

std::optional<BuiltRelease> built_release() {
    const char* dir = std::getenv("TULV_RELEASE_DIR");
    const char* key = std::getenv("TULV_RELEASE_KEY");
    if (!dir || !*dir || !key || !*key) return std::nullopt;
    BuiltRelease out;
    out.folder = dir;
    out.secret_key = key;
    const auto document = json::parse(read_text(out.folder / "release.json"), nullptr, false);
    if (!document.is_object()) return std::nullopt;
    out.version = document.value("version", "");
    const std::string url = document.value("url", "");
    out.program_folder = out.folder / ("tulv-" + out.version);
    out.archive = out.folder / url.substr(url.rfind('/') + 1);
    for (const auto& entry : fs::directory_iterator(out.folder))
        if (entry.path().extension() == ".deb") out.package = entry.path();
    return out;
}

struct CommandRun {
    int status = -1;
    std::string out;
};

std::string shell_word(const fs::path& path) { return "'" + path.string() + "'"; }

// A command of the program with the home's XDG folders, as the player's
// shell would run it; its output and status.
CommandRun run_program(const fs::path& home, const fs::path& program, const std::string& arguments) {
    const std::string command = "env HOME=" + shell_word(home) + " XDG_DATA_HOME=" + shell_word(home / ".local/share") +
                                " XDG_CONFIG_HOME=" + shell_word(home / ".config") + " " + shell_word(program) + " " +
                                arguments + " 2>&1; echo \"status=$?\"";
    CommandRun run;
    run.out = command_output(command, kCommandLimit);
    const auto at = run.out.rfind("status=");
    if (at != std::string::npos) {
        run.status = std::atoi(run.out.c_str() + at + 7);
        run.out.resize(at);
    }
    return run;
}

// The program shows its login window: the page is ready, in a window of its
// own that it has painted. Its picture is kept under $TULV_SHOTS_DIR.
Result<> reaches_login_window(PetProgram& program, const pet_desktop::Desktop& desktop, const std::string& shot) {
    if (!program.wait_logged("app", "login_window_ready", 120s))
        return fail("no login window; events: " + program.events());
    std::optional<pet_desktop::Box> shown;
    const bool painted = wait_until(
        [&] {
            const auto window = desktop.window("Tulv", program.pid());
            if (!window || !desktop.grab(window->second).drawn_bounds()) return false;
            shown = window->second;
            return true;
        },
        60s);
    if (!painted) return fail("the login window was not painted; events: " + program.events());
    keep_shot(desktop.grab(*shown), shot);
    return {};
}

class InstallReal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.ready());
        auto found = built_release();
        if (!found) GTEST_SKIP() << "TULV_RELEASE_DIR and TULV_RELEASE_KEY name no release (scripts/release)";
        release = *found;
        auto made = PetProgram::create();
        ASSERT_TRUE(made) << made.error();
        program = std::move(*made);
    }

    fs::path data_home() const { return program->home() / ".local/share"; }
    CommandRun install(const fs::path& folder) {
        return run_program(program->home(), release.program_folder / "tulv", "--install " + shell_word(folder));
    }

    pet_desktop::Desktop desktop;
    BuiltRelease release;
    std::unique_ptr<PetProgram> program;
};

TEST_F(InstallReal, TheInstalledProgramStartsThroughCurrentUpdatesItselfAndUninstallsToItsData) {
    const auto root = program->data_root();
    // Launch at login was on under an earlier program: it now starts the installed one.
    const auto autostart = program->home() / ".config/autostart" / (std::string(kAppId) + ".desktop");
    fs::create_directories(autostart.parent_path());
    std::ofstream(autostart) << "[Desktop Entry]\nType=Application\nName=Tulv\nExec=/old/tulv\n";

    const auto installed = install(release.folder);
    ASSERT_EQ(installed.status, 0) << installed.out;
    const auto current = root / "program/current";
    EXPECT_EQ(fs::read_symlink(current), release.version);
    const auto entry = data_home() / "applications" / (std::string(kAppId) + ".desktop");
    const std::string entry_text = read_text(entry);
    EXPECT_NE(entry_text.find("Exec=\"" + (current / "tulv").string() + "\" %u"), std::string::npos) << entry_text;
    EXPECT_NE(entry_text.find("MimeType=x-scheme-handler/app.tulv;"), std::string::npos) << entry_text;
    EXPECT_NE(read_text(autostart).find("Exec=\"" + (current / "tulv").string() + "\""), std::string::npos);
    for (const char* size : {"32x32", "128x128", "256x256", "512x512"}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(fs::is_regular_file(data_home() / "icons/hicolor" / size / "apps" / (std::string(kAppId) + ".png")));
    }

    // Started as the menu's entry starts it: through `current`.
    auto releases = add_release_endpoints(program->service());
    program->run_from(current);
    program->wait_for_sign_in = false;
    ASSERT_TRUE(program->start());
    const auto shown = reaches_login_window(*program, desktop, "install-per-user-login");
    ASSERT_TRUE(shown) << shown.error();
    program->stop();

    // The same build offered as a newer release, its route table naming
    // this service as the installed one's does, signed with the release's
    // key; urgent, so that it lands at once: downloaded, checked, switched
    // to at the exit, and started.
    const auto bytes = read_file(release.program_folder / "tulv");
    ASSERT_TRUE(bytes);
    const TempDir work;
    const auto archive = make_dev_archive(work.path() / "next",
                                          {{"tulv", *bytes, 0755}, {"config/service.json", read_text(current / "config/service.json")}},
                                          signed_by(release.secret_key));
    ASSERT_TRUE(archive) << archive.error();
    const std::string next = "99.0.0";
    DevReleaseOptions urgent;
    urgent.urgent = true;
    releases->publish(next, *archive, urgent);
    ASSERT_TRUE(program->start());
    ASSERT_TRUE(wait_until([&] { return program->logged("app", "startup").size() == 2; }, 240s)) << program->events();
    EXPECT_EQ(program->logged("app", "update_restart")[0]["data"]["reason"], "urgent");
    // The link moves once the new version confirmed its first start.
    ASSERT_TRUE(wait_until([&] { return fs::read_symlink(current) == next; }, 120s)) << program->events();
    EXPECT_FALSE(fs::exists(root / "work/app/program_switch.json"));
    EXPECT_EQ(run_program(program->home(), current / "tulv", "--version").out, next + "\n");
    // The desktop's entries keep naming the link, which now leads to the new version.
    EXPECT_EQ(read_text(entry), entry_text);
    program->stop();

    const auto removed = run_program(program->home(), current / "tulv", "--uninstall");
    ASSERT_EQ(removed.status, 0) << removed.out;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "program")));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(autostart));
    EXPECT_FALSE(fs::exists(data_home() / "icons"));
    EXPECT_EQ(read_text(program->home() / ".config/mimeapps.list"), "[Default Applications]\n");
    // No program file left in the user's folders (the test's own copy of
    // the program lies elsewhere in the home); the player's data stays.
    for (const auto& folder : {data_home(), program->home() / ".config"})
        for (const auto& path : tree_of(folder)) {
            SCOPED_TRACE(path);
            EXPECT_NE(fs::path(path).filename(), "tulv");
        }
    EXPECT_TRUE(fs::is_directory(root / "work/logs"));
    EXPECT_TRUE(fs::is_regular_file(root / "config/service.json"));

    const auto purged = run_program(program->home(), release.program_folder / "tulv", "--uninstall --purge");
    ASSERT_EQ(purged.status, 0) << purged.out;
    EXPECT_FALSE(fs::exists(root));
}

// Each release that does not check out, or that the install must not take,
// is refused with its reason, before anything is extracted: no version
// folder, no staging folder, `current` as it was.
TEST_F(InstallReal, ARefusedReleaseLeavesNothingExtracted) {
    struct Case {
        const char* name;
        // Spoils the copy of the release folder; may prepare the home.
        std::function<void(const fs::path& copy, const fs::path& root)> spoil;
        std::string error;
    };
    const auto flip_byte = [](const fs::path& file) {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekg(100);
        const char c = static_cast<char>(out.get());
        out.seekp(100);
        out.put(static_cast<char>(c ^ 1));
    };
    const auto rewrite_document = [](const fs::path& copy, const std::function<void(json&)>& change) {
        auto document = json::parse(read_text(copy / "release.json"));
        change(document);
        std::ofstream(copy / "release.json", std::ios::trunc) << document.dump();
    };
    const TempDir keys;
    const auto other_key = make_key_pair(keys.path());
    ASSERT_TRUE(other_key) << other_key.error();
    const std::string archive_name = release.archive.filename();
    const Case cases[] = {
        {"a byte of the archive changed", [&](const fs::path& copy, const fs::path&) { flip_byte(copy / archive_name); },
         "安装失败：更新包校验失败。\n"},
        {"signed by another key",
         [&](const fs::path& copy, const fs::path&) {
             const auto signature = sign_file(copy / archive_name, *other_key);
             rewrite_document(copy, [&](json& d) { d["signature"] = signature.value(); });
         },
         "安装失败：更新包校验失败。\n"},
        {"an address naming no digest",
         [&](const fs::path& copy, const fs::path&) {
             rewrite_document(copy, [](json& d) { d["url"] = "https://example.com/tulv.zip"; });
         },
         "安装失败：更新包校验失败。\n"},
        {"a version that cannot name a folder",
         [&](const fs::path& copy, const fs::path&) {
             rewrite_document(copy, [](json& d) { d["version"] = "../1.0"; });
         },
         "安装失败：网关给的版本号不合法：../1.0\n"},
        {"the signed archive under a newer number",
         [&](const fs::path& copy, const fs::path&) {
             rewrite_document(copy, [](json& d) { d["version"] = "99.0.1"; });
         },
         "安装失败：更新包签名里的版本和发布说明写的不一样：Tulv " + release.version + "\n"},
        {"a newer version already installed",
         [&](const fs::path&, const fs::path& root) {
             fs::create_directories(root / "program/99.0.0");
             fs::create_directory_symlink("99.0.0", root / "program/current");
         },
         "安装失败：已经装了更新的版本：99.0.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir home;
        const auto copy = home.path() / "release";
        fs::create_directories(copy);
        fs::copy_file(release.folder / "release.json", copy / "release.json");
        fs::copy_file(release.archive, copy / archive_name);
        const auto root = home.path() / ".local/share" / kAppId;
        fs::create_directories(root);
        c.spoil(copy, root);
        const auto before = tree_of(root);
        const auto run = run_program(home.path(), release.program_folder / "tulv", "--install " + shell_word(copy));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.error);
        // The data root's route table is refreshed by any start; nothing else came.
        auto after = tree_of(root);
        std::erase_if(after, [](const std::string& p) { return p == "config" || p == "config/service.json"; });
        EXPECT_EQ(after, before);
        EXPECT_FALSE(fs::exists(home.path() / ".local/share/applications"));
    }
}

// The processes running `program` (as /proc names their executables).
std::vector<pid_t> running(const fs::path& program) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        if (fs::read_symlink(entry.path() / "exe", unreadable) == program) out.push_back(std::stoi(name));
    }
    return out;
}

// A signed release that answers its version and then cannot start (its
// route table is unusable): switched to at the urgent update's exit, its
// first start fails, and the version before it, which never left
// `current`, comes back by itself, says so, and never takes it again.
TEST_F(InstallReal, ANewVersionThatCannotStartGivesWayToTheOneBeforeIt) {
    const auto root = program->data_root();
    ASSERT_EQ(install(release.folder).status, 0);
    const auto current = root / "program/current";
    auto releases = add_release_endpoints(program->service());
    program->run_from(current);
    program->wait_for_sign_in = false;

    const auto bytes = read_file(release.program_folder / "tulv");
    ASSERT_TRUE(bytes);
    const TempDir work;
    const auto archive = make_dev_archive(work.path() / "broken", {{"tulv", *bytes, 0755}, {"config/service.json", "{"}},
                                          signed_by(release.secret_key));
    ASSERT_TRUE(archive) << archive.error();
    DevReleaseOptions urgent;
    urgent.urgent = true;
    releases->publish("99.0.0", *archive, urgent);
    ASSERT_TRUE(program->start());

    const std::string came_back = "新版本没能启动，已换回上一个版本：" + release.version;
    const auto said = [&](const std::string& error) {
        for (const auto& line : program->logged("app", "update_failed"))
            if (line["data"]["error"] == error) return true;
        return false;
    };
    ASSERT_TRUE(wait_until([&] { return said(came_back); }, 240s)) << program->events();
    EXPECT_EQ(fs::read_symlink(current), release.version);
    EXPECT_FALSE(fs::exists(root / "work/app/program_switch.json"));
    const auto failed = json::parse(read_text(root / "work/app/failed_releases.json"), nullptr, false);
    ASSERT_TRUE(failed.is_object()) << read_text(root / "work/app/failed_releases.json");
    EXPECT_EQ(failed["releases"][0]["version"], "99.0.0");
    // The start that came back checks again and leaves the release alone.
    ASSERT_TRUE(wait_until([&] { return said(std::string("上次没能换到这个版本，等更新的版本：") + "99.0.0"); }, 120s))
        << program->events();
    const auto old_program = root / "program" / release.version / "tulv";
    const auto back = running(old_program);
    ASSERT_EQ(back.size(), 1u);
    // She shows again: the login window of the version that came back.
    ASSERT_TRUE(wait_until([&] { return desktop.window("Tulv", back[0]).has_value(); }, 120s)) << program->events();
    EXPECT_FALSE(fs::exists(root / "program/99.0.0"));

    ::kill(back[0], SIGTERM);
    EXPECT_TRUE(wait_until([&] { return running(old_program).empty(); }, 60s));
    (void)program->stop();
}

TEST_F(InstallReal, TheDebianPackagePassesLintianAndStartsWithoutUpdatingItself) {
    ASSERT_FALSE(release.package.empty());
    const auto lintian = command_output("lintian --fail-on error " + shell_word(release.package) + " 2>&1; echo status=$?", 300);
    EXPECT_NE(lintian.find("status=0"), std::string::npos) << lintian;

    const TempDir unpacked;
    ASSERT_EQ(command_output("dpkg-deb -x " + shell_word(release.package) + " " + shell_word(unpacked.path()) + " && echo ok",
                             kCommandLimit),
              "ok\n");
    const auto usr = unpacked.path() / "usr";
    EXPECT_EQ(fs::read_symlink(usr / "bin/tulv"), "../lib/tulv/tulv");
    const std::string entry = read_text(usr / "share/applications" / (std::string(kAppId) + ".desktop"));
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/app.tulv;"), std::string::npos) << entry;
    EXPECT_TRUE(fs::is_regular_file(usr / "share/icons/hicolor/256x256/apps" / (std::string(kAppId) + ".png")));
    const auto control = command_output("dpkg-deb -f " + shell_word(release.package) + " Depends", kCommandLimit);
    EXPECT_NE(control.find("libwebkit2gtk-4.1-0"), std::string::npos) << control;

    // A newer release on offer: the package's program never takes it.
    auto releases = add_release_endpoints(program->service());
    const auto bytes = read_file(release.archive);
    ASSERT_TRUE(bytes);
    releases->publish("99.0.0", DevArchive{*bytes, sha256_hex_of(*bytes), read_text(release.archive.string() + ".minisig"),
                                           release.secret_key, false});
    program->run_from(usr / "lib/tulv");
    program->wait_for_sign_in = false;
    ASSERT_TRUE(program->start());
    const auto shown = reaches_login_window(*program, desktop, "install-package-login");
    ASSERT_TRUE(shown) << shown.error();
    // The check finds the release and that this install does not update
    // itself, and says so once.
    const auto not_self_managed = [&] {
        std::size_t count = 0;
        for (const auto& line : program->logged("app", "update_failed"))
            if (line["data"]["error"] == "这个安装方式不能自动更新。") ++count;
        return count;
    };
    ASSERT_TRUE(wait_until([&] { return not_self_managed() > 0; }, 120s)) << program->events();
    EXPECT_EQ(not_self_managed(), 1u);
    EXPECT_EQ(releases->archive_requests(), 0);
}

}  // namespace
}  // namespace tulv::testing
