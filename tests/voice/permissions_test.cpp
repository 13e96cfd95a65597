#include "app/app.h"
#include "app/contexts.h"
#include "core/core.h"
#include "voice/context.h"
#include "voice/permissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/runtime.h"
#include "support/command_fixture.h"
#include "voice/permission_record.h"
#include "voice/permissions_watcher.h"

namespace tulv::voice {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRefused = "error: 这个窗口不能调用。";
constexpr std::string_view kUnsupported = "error: 当前平台没有这项系统权限。";
constexpr std::string_view kPlayer = "account-a";

struct Permissions : ::testing::Test {
    testing::Commands c;
    // The voice record, as its commands and tasks receive it.
    Context& ctx = *c.f.app->contexts().voice;
    const fs::path& root = c.f.root.path();
    // The Downloads folder is ~/Downloads, here in the test's own folder.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const fs::path downloads = root / "home" / "Downloads";

    void SetUp() override {
        fs::create_directories(root / "home");
        ::setenv("HOME", (root / "home").c_str(), 1);
        sign_in(std::string(kPlayer));
    }

    // The companion runs for `account`, as a sign-in leaves it; empty:
    // for nobody.
    void sign_in(std::string account) {
        auto& session = c.f.app->core().session;
        session.set_signed_in(!account.empty());
        std::optional<account::SessionIdentity> identity;
        if (!account.empty()) identity = account::SessionIdentity{"http://127.0.0.1:1", std::move(account)};
        ASSERT_TRUE(session.set_identity(std::move(identity)));
    }
    void TearDown() override { ::setenv("HOME", home.c_str(), 1); }

    template <class T>
    T run(Task<T> task) {
        return asio::co_spawn(ctx.runtime.executor(), std::move(task), asio::use_future).get();
    }

    // The payloads of one event, in the order sent.
    std::vector<std::string> sent(std::string_view event) {
        std::lock_guard lock(c.f.shell.record_mutex);
        std::vector<std::string> out;
        for (const auto& e : c.f.shell.emitted)
            if (e.event == event) out.push_back(e.payload);
        return out;
    }
};

TEST(PermissionKinds, NamesAreReadByteForByte) {
    struct Case {
        std::string_view name;
        std::string want;
    };
    const Case cases[] = {
        {"downloads", "downloads"},
        {"notifications", "notifications"},
        {"Screen", "unknown variant `Screen`, expected one of `downloads`, `screen`, `microphone`, `notifications`"},
        {" screen", "unknown variant ` screen`, expected one of `downloads`, `screen`, `microphone`, `notifications`"},
        {"", "unknown variant ``, expected one of `downloads`, `screen`, `microphone`, `notifications`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto kind = parse_permission_kind(c.name);
        EXPECT_EQ(kind ? std::string(permission_kind_name(*kind)) : kind.error(), c.want);
    }
    EXPECT_EQ(write_permission_items({}), "[]");
    const Item items[] = {{PermissionKind::screen, PermissionState::denied},
                          {PermissionKind::downloads, PermissionState::notAsked}};
    EXPECT_EQ(write_permission_items(items),
              R"([{"kind":"screen","state":"denied"},{"kind":"downloads","state":"notAsked"}])");
}

// Arguments are read before the window rule, so a bad kind from a window
// that may not ask is an argument error.
TEST_F(Permissions, CommandsAnswerByWindowAndKind) {
    const std::string bad_kind =
        "error: invalid args `kind` for command `{}`: unknown variant `camera`, expected one of `downloads`, "
        "`screen`, `microphone`, `notifications`";
    const auto bad = [&](std::string_view command) {
        std::string text = bad_kind;
        text.replace(text.find("{}"), 2, command);
        return text;
    };
    struct Case {
        std::string label, command, body, want;
    };
    const Case cases[] = {
        {"pet", "permission_status", "{}", R"(ok: [{"kind":"screen","state":"notAsked"}])"},
        {"game", "permission_status", "{}", R"(ok: [{"kind":"screen","state":"notAsked"}])"},
        {"chat", "permission_status", "{}", std::string(kRefused)},
        {"pet", "permission_request", R"({"kind":"microphone"})", R"(ok: "unknown")"},
        {"game", "permission_request", R"({"kind":{"notifications":null}})", R"(ok: "unknown")"},
        {"pet", "permission_request", R"({"kind":"downloads"})", R"(ok: "granted")"},
        {"chat", "permission_request", R"({"kind":"microphone"})", R"(ok: "unknown")"},
        {"chat", "permission_request", R"({"kind":"camera"})", bad("permission_request")},
        {"pet", "permission_request", R"({"kind":{"screen":1}})",
         "error: invalid args `kind` for command `permission_request`: invalid type: a map, expected a string one of "
         "`downloads`, `screen`, `microphone`, `notifications`"},
        {"pet", "permission_request", R"({"kind":3})",
         "error: invalid args `kind` for command `permission_request`: invalid type: integer `3`, expected a string "
         "one of `downloads`, `screen`, `microphone`, `notifications`"},
        {"pet", "permission_open_settings", R"({"kind":"screen"})", std::string(kUnsupported)},
        {"game", "permission_open_settings", R"({"kind":"screen"})", std::string(kUnsupported)},
        {"chat", "permission_open_settings", R"({"kind":"screen"})", std::string(kUnsupported)},
        {"film", "permission_open_settings", R"({"kind":"screen"})", std::string(kRefused)},
        {"chat", "permission_open_settings", R"({"kind":"camera"})", bad("permission_open_settings")},
        {"pet", "permission_cards", "{}", "ok: []"},
        {"game", "permission_cards", "{}", std::string(kRefused)},
        // The open chat shows her cards above its input.
        {"chat", "permission_cards", "{}", "ok: []"},
        {"chat", "permission_dismiss", R"({"kind":"screen"})", "ok: null"},
        {"pet", "permission_dismiss", R"({"kind":"screen"})", "ok: null"},
        {"pet", "permission_dismiss", R"({"kind":"screen"})", "ok: null"},
        {"game", "permission_dismiss", R"({"kind":"screen"})", std::string(kRefused)},
        {"game", "permission_fix", R"({"kind":"notifications"})", "ok: null"},
        {"chat", "permission_fix", R"({"kind":"microphone"})", std::string(kRefused)},
        {"pet", "permission_fix", "{}",
         "error: invalid args `kind` for command `permission_fix`: command permission_fix missing required key kind"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label + " " + k.command + " " + k.body);
        EXPECT_EQ(c.answer(k.label, k.command, k.body), k.want);
    }
    // None of these was the player's consent to the screen.
    EXPECT_FALSE(fs::exists(consent_file(root)));
}

TEST_F(Permissions, OnlyThePlayersRequestIsConsentAndItClosesTheScreenCard) {
    EXPECT_EQ(run(request_permission(ctx, PermissionKind::screen, Asker::feature)), PermissionState::notAsked);
    EXPECT_FALSE(fs::exists(consent_file(root)));

    emit_permission_card(ctx, PermissionKind::screen, "notAsked");
    emit_permission_card(ctx, PermissionKind::downloads, "asking");
    EXPECT_EQ(c.answer("pet", "permission_fix", R"({"kind":{"screen":null}})"), "ok: null");

    EXPECT_EQ(testing::read_text(consent_file(root)), R"({"account-a":{"screen":"granted"}})");
    struct stat info{};
    ASSERT_EQ(::stat(consent_file(root).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(sent(kPermissionCardEvent),
              (std::vector<std::string>{R"({"kind":"screen","state":"notAsked"})",
                                        R"({"kind":"downloads","state":"asking"})",
                                        R"({"kind":"screen","state":"clear"})"}));
    EXPECT_EQ(c.answer("pet", "permission_cards"), R"(ok: [{"kind":"downloads","state":"asking"}])");
    EXPECT_EQ(sent(kPermissionsChangedEvent).back(), R"([{"kind":"screen","state":"granted"}])");
    // Granted now: a later fix asks nothing and the state stays.
    EXPECT_EQ(c.answer("game", "permission_request", R"({"kind":"screen"})"), R"(ok: "granted")");
    EXPECT_EQ(sent(kPermissionCardEvent).size(), 3u);
}

TEST_F(Permissions, ARefreshAnnouncesOnlyAChange) {
    run(refresh_permissions(ctx));
    run(refresh_permissions(ctx));
    EXPECT_EQ(sent(kPermissionsChangedEvent), (std::vector<std::string>{R"([{"kind":"screen","state":"notAsked"}])"}));
    ASSERT_TRUE(record_screen_consent(root, kPlayer));
    run(refresh_permissions(ctx));
    run(refresh_permissions(ctx));
    EXPECT_EQ(sent(kPermissionsChangedEvent), (std::vector<std::string>{R"([{"kind":"screen","state":"notAsked"}])",
                                                                        R"([{"kind":"screen","state":"granted"}])"}));
    // Cards of other kinds, and of a kind not granted, stay open.
    emit_permission_card(ctx, PermissionKind::microphone, "denied");
    run(refresh_permissions(ctx));
    EXPECT_EQ(ctx.permissions.open_card_count(), 1u);
}

// This thread alone takes another real user, whose write access root's
// override does not hide (the kernel keeps credentials per thread; the C
// library's setresuid would change every thread's). A run as another user
// needs none.
struct AnotherRealUser {
    const bool changed = ::geteuid() == 0 && ::syscall(SYS_setresuid, 65534, -1, -1) == 0;
    AnotherRealUser() = default;
    AnotherRealUser(const AnotherRealUser&) = delete;
    AnotherRealUser& operator=(const AnotherRealUser&) = delete;
    ~AnotherRealUser() {
        if (changed) (void)::syscall(SYS_setresuid, 0, -1, -1);
    }
};

TEST(DownloadsProbe, AsksTheFileSystem) {
    testing::TempDir dir;
    const fs::path locked = dir / "locked";
    fs::create_directories(locked / "inner");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        const char* name;
        fs::path folder;
        PermissionState want;
    };
    const Case cases[] = {
        {"writable", dir.path(), PermissionState::granted},
        {"missing below a writable folder", dir / "a" / "b", PermissionState::granted},
        {"not writable", locked, PermissionState::denied},
        {"missing below a folder that is not writable", locked / "new", PermissionState::denied},
        {"writable below one that is not", locked / "inner", PermissionState::granted},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The refusals as a user without root's override.
        std::optional<AnotherRealUser> other;
        if (k.want == PermissionState::denied) other.emplace();
        EXPECT_EQ(downloads_writable(k.folder), k.want);
    }
    fs::permissions(locked, fs::perms::owner_all);
}

// A friend file or a LAN drop that finds Downloads unwritable raises its
// card once; the refresh reads the folder again and closes the card once it
// is writable.
TEST_F(Permissions, AnUnwritableDownloadsFolderRaisesItsCardUntilItIsFixed) {
    EXPECT_EQ(run(permission_state(ctx, PermissionKind::downloads)), PermissionState::unknown) << "not probed yet";
    fs::create_directories(downloads);
    fs::permissions(downloads, fs::perms::owner_read | fs::perms::owner_exec);
    {
        AnotherRealUser other;
        EXPECT_EQ(probe_downloads(ctx, downloads), PermissionState::denied);
        EXPECT_EQ(probe_downloads(ctx, downloads), PermissionState::denied);
    }
    EXPECT_EQ(sent(kPermissionCardEvent), (std::vector<std::string>{R"({"kind":"downloads","state":"denied"})"}));
    EXPECT_EQ(c.answer("pet", "permission_cards"), R"(ok: [{"kind":"downloads","state":"denied"}])");

    fs::permissions(downloads, fs::perms::owner_all);
    run(refresh_permissions(ctx));
    EXPECT_EQ(sent(kPermissionCardEvent).back(), R"({"kind":"downloads","state":"clear"})");
    EXPECT_EQ(ctx.permissions.open_card_count(), 0u);
    EXPECT_EQ(run(permission_state(ctx, PermissionKind::downloads)), PermissionState::granted);
    // Raised once a run: a later refusal records the state, no new card.
    EXPECT_EQ(ctx.permissions.record_watched_kind(PermissionKind::downloads, PermissionState::denied),
              PermissionState::denied);
    raise_permission_card(ctx, PermissionKind::downloads, PermissionState::denied);
    EXPECT_EQ(sent(kPermissionCardEvent).size(), 2u);
}

TEST_F(Permissions, AnUnreadableConsentReadsNotAskedUntilThePlayerAsks) {
    struct Case {
        std::string content;
        std::string want_error;
    };
    const Case cases[] = {
        {"{", "无法读取屏幕权限记录：不是 JSON 对象。"},
        {R"(["screen"])", "无法读取屏幕权限记录：不是 JSON 对象。"},
        {R"({"account-a":"granted"})", "无法读取屏幕权限记录：不是 JSON 对象。"},
        {R"({"account-a":{"screen":"denied"}})", "无法读取屏幕权限记录：screen 的值无效。"},
        {R"({"account-a":{"screen":true}})", "无法读取屏幕权限记录：screen 的值无效。"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.content);
        fs::create_directories(consent_file(root).parent_path());
        testing::write_file(consent_file(root), k.content);
        EXPECT_EQ(testing::error_text(read_screen_consent(root, kPlayer)), k.want_error);
        EXPECT_EQ(run(permission_state(ctx, PermissionKind::screen)), PermissionState::notAsked);
        EXPECT_EQ(run(request_permission(ctx, PermissionKind::screen, Asker::player)), PermissionState::granted);
    }
    const auto events = c.f.log_events("app");
    EXPECT_EQ(std::ranges::count_if(events,
                                    [](const std::string& e) { return e == "permission_consent_unreadable"; }),
              5);
}

// Each account's consents are its own: what one switched on is off for the
// next account signed in on this computer and there again when the first
// comes back. Consents of the older form, kept for nobody in particular,
// count for no one and go at the next change; with nobody signed in there
// is no one to consent.
TEST_F(Permissions, ConsentsBelongToTheAccountThatGaveThem) {
    fs::create_directories(consent_file(root).parent_path());
    testing::write_file(consent_file(root), R"({"computer":"granted","screen":"granted"})");
    const std::string not_asked = R"(ok: [{"kind":"screen","state":"notAsked"}])";
    const std::string granted = R"(ok: [{"kind":"screen","state":"granted"}])";
    struct Step {
        std::string account, label, command, body, want;
    };
    const Step steps[] = {
        {"account-a", "game", "computer_work", "{}", "ok: false"},
        {"account-a", "pet", "permission_status", "{}", not_asked},
        {"account-a", "game", "set_computer_work", R"({"on":true})", "ok: true"},
        {"account-a", "pet", "permission_request", R"({"kind":"screen"})", R"(ok: "granted")"},
        {"account-b", "game", "computer_work", "{}", "ok: false"},
        {"account-b", "game", "permission_status", "{}", not_asked},
        {"account-b", "game", "set_computer_work", R"({"on":true})", "ok: true"},
        {"account-b", "game", "set_computer_work", R"({"on":false})", "ok: false"},
        {"account-a", "game", "computer_work", "{}", "ok: true"},
        {"account-a", "pet", "permission_status", "{}", granted},
        {"", "pet", "permission_status", "{}", not_asked},
        {"", "pet", "permission_request", R"({"kind":"screen"})", R"(ok: "notAsked")"},
        {"", "game", "set_computer_work", R"({"on":true})", "error: 无法保存电脑工作的许可：没有登录的账号。"},
    };
    for (const auto& k : steps) {
        SCOPED_TRACE(k.account + " " + k.command + " " + k.body);
        sign_in(k.account);
        EXPECT_EQ(c.answer(k.label, k.command, k.body), k.want);
    }
    EXPECT_EQ(testing::read_text(consent_file(root)), R"({"account-a":{"computer":"granted","screen":"granted"}})");
    EXPECT_EQ(c.f.logged("permission_consent_unsaved").size(), 1u);
}

// The watcher refreshes only while a card is open; each check is a
// sequence point the test follows, so no check is assumed by time.
TEST_F(Permissions, TheWatcherRefreshesWhileACardIsOpen) {
    // Shared with the watcher: the aborted watcher may still finish a check
    // after the test body returned.
    struct Seen final : WatcherSteps {
        Task<void> refresh(Context&) override {
            std::lock_guard lock(mutex);
            ++refreshes;
            co_return;
        }
        void checked(bool refreshed) override {
            std::lock_guard lock(mutex);
            checks.push_back(refreshed);
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<bool> checks;
        int refreshes = 0;
    };
    auto seen = std::make_shared<Seen>();
    // The next `n` checks that begin after this call.
    const auto next_checks = [&](std::size_t n) {
        std::unique_lock lock(seen->mutex);
        seen->checks.clear();
        EXPECT_TRUE(
            seen->changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen->checks.size() >= n + 1; }));
        // The first one may have begun before the call.
        return std::vector<bool>(seen->checks.begin() + 1, seen->checks.begin() + 1 + n);
    };
    TaskHandle watcher =
        spawn(ctx.runtime.executor(), permissions_watcher(ctx, seen, std::chrono::milliseconds(1)), "watcher");
    EXPECT_EQ(next_checks(3), (std::vector<bool>(3, false)));
    ctx.permissions.set_card(PermissionKind::screen, "notAsked");
    EXPECT_EQ(next_checks(2), (std::vector<bool>(2, true)));
    (void)ctx.permissions.remove_card(PermissionKind::screen);
    EXPECT_EQ(next_checks(2), (std::vector<bool>(2, false)));
    watcher.abort();
    std::lock_guard lock(seen->mutex);
    EXPECT_GE(seen->refreshes, 2);
}

}  // namespace
}  // namespace tulv::voice
