#include "components/install.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "agent/computer.h"
#include "base/read_file.h"
#include "components/commands.h"
#include "components/component_fixture.h"
#include "components/download.h"

namespace tulv::components {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::show;

std::string shown(const std::optional<InstallResult>& result) {
    if (!result) return "no answer";
    return *result ? "ok: " + (*result)->filename().string() : "error: " + result->error();
}

std::string stages(const std::vector<nlohmann::json>& events) {
    std::string out;
    for (const auto& e : events) {
        out += (out.empty() ? "" : " ") + e["stage"].get<std::string>() + ":" + std::to_string(e["percent"].get<int>());
        if (!e["error"].is_null()) out += "(" + e["error"].get<std::string>() + ")";
    }
    return out;
}

using ComponentInstall = ComponentFixture;

TEST_F(ComponentInstall, InstallsTheSignedArchiveOnceAndReportsEachStage) {
    const auto archive = publish_voice({{"runtime.json", "{\"engine\":1}"}, {"models/small.bin", "weights"}}, "1.4.2");
    EXPECT_EQ(shown(program->run(ensure_component(*ctx, ComponentKind::voice))), "ok: voice");
    const auto folder = component_dir(root.path(), ComponentKind::voice);
    EXPECT_EQ(read_file(folder / "models/small.bin").value_or(""), "weights");
    EXPECT_EQ(read_file(folder / "installed.json").value_or(""),
              "{\n  \"version\": \"1.4.2\",\n  \"sha256\": \"" + archive.sha256 + "\"\n}");
    const auto events = progress_events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(stages({events.front()}), "downloading:0");
    EXPECT_EQ(stages({events.end() - 2, events.end()}), "extracting:100 ready:100");
    EXPECT_EQ(progress_texts().back(), R"({"kind":"voice","stage":"ready","percent":100,"error":null})");
    // Nothing is left beside the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(components_root(root.path())))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"voice"});

    // Complete: the second call asks nobody and reports nothing.
    EXPECT_EQ(shown(program->run(ensure_component(*ctx, ComponentKind::voice))), "ok: voice");
    EXPECT_EQ(service->count("GET", kManifest), 1u);
    EXPECT_EQ(service->count("GET", kVoiceArchive), 1u);
    EXPECT_EQ(progress_events().size(), events.size());
    EXPECT_EQ(progress_json(component_status(*ctx, ComponentKind::vuravirode)),
              R"({"kind":"vuravirode","stage":"idle","percent":0,"error":null})");
}

// An agent runtime installed asks the gateway's beat to detect the agents
// again; the voice runtime does not.
TEST_F(ComponentInstall, TheAgentRuntimeInstalledAsksForANewAgentDetection) {
    publish_voice();
    ASSERT_EQ(shown(program->run(ensure_component(*ctx, ComponentKind::voice))), "ok: voice");
    EXPECT_FALSE(app->computer().agents_stale.load());
    auto archive = testing::make_dev_archive(work / "agent-archive", {{"node", "#!/bin/sh\n"},
                                                                       {"app/node_modules/@deepseek-ai/dsh/lib/bin.js", ""},
                                                                       {"patch.yml", ""},
                                                                       {"receipt.json", "{}"}});
    ASSERT_TRUE(archive) << archive.error();
    dev->publish("vuravirode", "2.0.0", *archive);
    ASSERT_EQ(shown(program->run(ensure_component(*ctx, ComponentKind::vuravirode))), "ok: vuravirode");
    EXPECT_TRUE(app->computer().agents_stale.load());
}

// The waits between attempts come from the injected clock: the attempts
// start at 0, 2 and 7 seconds.
TEST_F(ComponentInstall, DownloadAttemptsThreeTimesAndKeepsTheLastFailure) {
    const auto archive = publish_voice();
    const auto entry = [&](std::string sha256, std::uint64_t size) {
        return nlohmann::json{{"version", "1"}, {"url", dev->archive_url("voice")}, {"sha256", sha256},
                              {"size", size}, {"signature", archive.signature}};
    };
    struct Case {
        std::string name;
        nlohmann::json entry;
        int failures_first;  // 500 answers before the archive is served
        std::string want;
        std::size_t attempts;
    };
    const Case cases[] = {
        {"wrong digest", entry(std::string(64, 'b'), archive.bytes.size()), 0, "error: 下载文件校验失败。", 3},
        {"one byte too many", entry(archive.sha256, archive.bytes.size() - 1), 0, "error: 下载文件大小超出预期。", 3},
        {"short body", entry(archive.sha256, archive.bytes.size() + 1), 0, "error: 下载文件不完整。", 3},
        {"refused twice", entry(archive.sha256, archive.bytes.size()), 2, "ok: voice", 3},
        {"refused three times", entry(archive.sha256, archive.bytes.size()), 3, "error: 下载失败（HTTP 500）。", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(components_root(root.path()), ec);
        service->clear_requests();
        {
            std::lock_guard lock(sleep_mutex);
            slept.clear();
        }
        dev->set_entry("voice", c.entry);
        for (int i = 0; i < c.failures_first; ++i)
            service->script("GET", std::string(kVoiceArchive), testing::DevReply::error(500, "busy"));
        EXPECT_EQ(shown(program->run(install_component_future(*ctx, ComponentKind::voice, Refresh::no))), c.want);
        EXPECT_EQ(service->count("GET", kVoiceArchive), c.attempts);
        EXPECT_EQ(sleeps(), (std::vector<std::chrono::steady_clock::duration>{2s, 5s}));
        // A failed attempt's file never stays behind.
        std::size_t left = 0;
        for (const auto& e : fs::directory_iterator(components_root(root.path()), ec))
            left += e.path().filename() != "voice";
        EXPECT_EQ(left, 0u);
    }
    const auto last = component_status(*ctx, ComponentKind::voice);
    EXPECT_EQ(progress_json(last), R"({"kind":"voice","stage":"failed","percent":0,"error":"下载失败（HTTP 500）。"})");
}

TEST(DownloadPercent, WholeStepsOfTheSizeNeverAbove99) {
    struct Case {
        std::uint64_t received;
        int want;
    };
    const Case cases[] = {{0, 0}, {9, 0}, {10, 1}, {505, 50}, {990, 99}, {999, 99}, {1000, 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.received);
        EXPECT_EQ(download_percent(c.received, 1000), c.want);
    }
}

// What each download reports: 0 first, then rising whole percents below 100.
TEST_F(ComponentInstall, ProgressRisesInWholeStepsWhileDownloading) {
    std::string filler;
    for (int i = 0; i < 40000; ++i) filler += std::to_string(i * 7919 % 10007);
    publish_voice({{"runtime.json", "{}"}, {"noise.txt", filler}});
    ASSERT_EQ(shown(program->run(ensure_component(*ctx, ComponentKind::voice))), "ok: voice");
    int last = -1;
    for (const auto& e : progress_events()) {
        if (e["stage"] != "downloading") continue;
        const int percent = e["percent"];
        EXPECT_GT(percent, last);
        EXPECT_LE(percent, 99);
        last = percent;
    }
    EXPECT_GE(last, 0);
}

// Whatever is wrong with an archive, the installed folder stays as it was.
TEST_F(ComponentInstall, AnArchiveThatFailsItsChecksLeavesTheFolderUntouched) {
    const auto good = publish_voice({{"runtime.json", "{\"new\":true}"}}, "2.0.0");
    const auto key = testing::make_key_pair(work / "other-key");
    ASSERT_TRUE(key) << key.error();
    auto foreign = testing::make_dev_archive(work / "foreign", {{"runtime.json", "{}"}}, testing::signed_by(*key));
    auto traversal =
        testing::make_dev_archive(work / "traversal", {{"QQ/x", "evil"}, {"runtime.json", "{}"}},
                                  testing::renamed("QQ/x", "../x"));
    auto hollow = testing::make_dev_archive(work / "hollow", {{"voice/runtime.json", "{}"}});
    ASSERT_TRUE(foreign && traversal && hollow);
    std::string tampered = good.bytes;
    tampered[tampered.size() / 2] ^= 1;
    const auto tampered_sha = testing::sha256_hex_of(tampered);

    struct Case {
        std::string name;
        testing::DevArchive archive;  // published as it stands
        std::optional<std::string> bytes_served;
        std::string want;
    };
    const Case cases[] = {
        {"tampered, digest of the original", good, tampered, "error: 下载文件校验失败。"},
        {"tampered, digest updated", {tampered, tampered_sha, good.signature, {}, false}, std::nullopt,
         "error: 组件签名校验失败。"},
        {"signed by another key", *foreign, std::nullopt, "error: 组件签名校验失败。"},
        {"unsigned", {good.bytes, good.sha256, "", {}, false}, std::nullopt, "error: 组件签名校验失败。"},
        {"name leaving the folder", *traversal, std::nullopt, "error: 压缩包路径非法：../x"},
        {"files under a top folder", *hollow, std::nullopt, "error: voice 组件内容不完整。"},
    };
    const auto folder = component_dir(root.path(), ComponentKind::voice);
    testing::write_file(folder / "runtime.json", "{\"old\":true}");
    testing::write_file(folder / "installed.json", R"({"version":"1.0.0","sha256":"old"})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dev->publish("voice", "2.0.0", c.archive);
        if (c.archive.signature.empty()) {
            auto entry = nlohmann::json{{"version", "2.0.0"}, {"url", dev->archive_url("voice")},
                                        {"sha256", c.archive.sha256}, {"size", c.archive.bytes.size()}};
            dev->set_entry("voice", entry);
        }
        if (c.bytes_served) dev->replace_bytes("voice", *c.bytes_served);
        EXPECT_EQ(shown(program->run(install_component_future(*ctx, ComponentKind::voice, Refresh::yes))), c.want);
        EXPECT_EQ(read_file(folder / "runtime.json").value_or(""), "{\"old\":true}");
        EXPECT_FALSE(fs::exists(components_root(root.path()) / "x"));
        EXPECT_FALSE(fs::exists(root.path() / "work/app/x"));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(components_root(root.path())))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"voice"});
    }
    // The good archive then replaces it.
    dev->publish("voice", "2.0.0", good);
    EXPECT_EQ(shown(program->run(install_component_future(*ctx, ComponentKind::voice, Refresh::yes))), "ok: voice");
    EXPECT_EQ(read_file(folder / "runtime.json").value_or(""), "{\"new\":true}");
}

struct Outcomes {
    std::mutex mutex;
    std::vector<std::string> results;
};

Task<void> ensure_into(Context& ctx, std::shared_ptr<Outcomes> outcomes) {
    auto result = co_await ensure_component(ctx, ComponentKind::voice);
    std::lock_guard lock(outcomes->mutex);
    outcomes->results.push_back(shown(std::optional<InstallResult>(std::move(result))));
}

// The manifest is held at the service until the other callers have joined.
TEST_F(ComponentInstall, ConcurrentCallsShareOneInstall) {
    publish_voice();
    std::promise<void> release;
    auto released = release.get_future().share();
    service->route("GET", std::string(kManifest), [this, released](const testing::DevRequest&) {
        released.wait();
        return dev->manifest();
    });
    auto outcomes = std::make_shared<Outcomes>();
    for (int i = 0; i < 3; ++i) app->spawn(ensure_into(*ctx, outcomes), "ensure-voice");
    auto& state = app->components().state();
    // One of the three installs, two wait. A fourth caller joins them then
    // (started with the others, it could have been the one to install) and
    // is cancelled while it waits.
    ASSERT_TRUE(program->pump([&] { return state.waiting(ComponentKind::voice) == 2; }));
    auto cancelled = app->spawn(ensure_into(*ctx, outcomes), "ensure-cancelled");
    ASSERT_TRUE(program->pump([&] { return state.waiting(ComponentKind::voice) == 3; }));
    cancelled.abort();
    ASSERT_TRUE(program->pump([&] { return cancelled.is_finished(); }));
    EXPECT_EQ(state.waiting(ComponentKind::voice), 2u);
    release.set_value();
    ASSERT_TRUE(program->pump([&] {
        std::lock_guard lock(outcomes->mutex);
        return outcomes->results.size() == 3;
    }));
    EXPECT_EQ(outcomes->results, std::vector<std::string>(3, "ok: voice"));
    EXPECT_EQ(service->count("GET", kManifest), 1u);
    EXPECT_EQ(service->count("GET", kVoiceArchive), 1u);
    EXPECT_FALSE(state.installing(ComponentKind::voice));
}

// An installer whose task ends before it finished frees the kind: the
// caller waiting on it hears "组件下载已中断。" and a later call installs. The
// installer is aborted in its wait between two download attempts.
TEST_F(ComponentInstall, AnAbortedInstallerReleasesItsWaiters) {
    publish_voice();
    hold_sleeps = true;
    service->script("GET", std::string(kVoiceArchive), testing::DevReply::error(500, "busy"));
    auto outcomes = std::make_shared<Outcomes>();
    auto installer = app->spawn(ensure_into(*ctx, outcomes), "ensure-installer");
    auto& state = app->components().state();
    ASSERT_TRUE(program->pump([&] { return state.installing(ComponentKind::voice); }));
    app->spawn(ensure_into(*ctx, outcomes), "ensure-waiter");
    ASSERT_TRUE(program->pump([&] { return state.waiting(ComponentKind::voice) == 1 && sleep_count() == 1; }));
    installer.abort();
    ASSERT_TRUE(program->pump([&] {
        std::lock_guard lock(outcomes->mutex);
        return outcomes->results.size() == 1;
    }));
    EXPECT_EQ(outcomes->results, std::vector<std::string>{"error: 组件下载已中断。"});
    EXPECT_FALSE(state.installing(ComponentKind::voice));
    hold_sleeps = false;
    EXPECT_EQ(shown(program->run(ensure_component(*ctx, ComponentKind::voice))), "ok: voice");
}

TEST_F(ComponentInstall, CommandsInstallAndTell) {
    publish_voice();
    program->install_router([] { return true; });
    struct Case {
        std::string label;
        std::string command;
        nlohmann::json args;
        std::string want;
    };
    const Case cases[] = {
        {"game", "component_status", {{"kind", "voice"}},
         R"(ok {"kind":"voice","stage":"idle","percent":0,"error":null})"},
        {"pet", "install_component", {{"kind", "voice"}}, "error 这个窗口不能调用。"},
        {"game", "install_component", {{"kind", "speech"}},
         "error invalid args `kind` for command `install_component`: unknown variant `speech`, expected one of "
         "`voice`, `vuravirode`"},
        {"chat", "install_component", {{"kind", {{"voice", nullptr}}}}, "ok null"},
        {"pet", "component_status", {{"kind", "voice"}},
         R"(ok {"kind":"voice","stage":"ready","percent":100,"error":null})"},
        {"game", "install_component", {{"kind", "vuravirode"}}, "error 服务端未发布 vuravirode 组件。"},
        {"game", "component_status", {{"kind", "vuravirode"}},
         R"(ok {"kind":"vuravirode","stage":"idle","percent":0,"error":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + c.command + " " + c.args.dump());
        EXPECT_EQ(program->invoke(c.label, c.command, c.args), c.want);
    }
}

}  // namespace
}  // namespace tulv::components
