#include "account/saved_sign_in.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_credential_store.h"
#include "support/test_helpers.h"
#include "base/ids.h"
#include "log/logger.h"

namespace tulv::account {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeCredentialStore;
using testing::read_text;
using testing::read_lines;
using testing::show;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kToken = "tok-3f9a.B_x~!";
constexpr const char* kSavedFile = R"({"endpoint":"https://api.example","account_id":"acc-1","expires_at":1900000000})";

std::string show_loaded(const Result<std::optional<Credentials>>& loaded) {
    if (!loaded) return "error: " + loaded.error();
    if (!*loaded) return "none";
    const Credentials& c = **loaded;
    return c.endpoint + " " + c.account_id + " " + c.token + " " + std::to_string(c.expires_at);
}

// ---- Saved sign-in ----

class SavedSignInTest : public ::testing::Test {
public:
    fs::path file() const { return m_root.path() / kCredentialsFile; }
    fs::path account_cache() const { return m_root.path() / kAccountCacheFile; }
    // Events of the `app` log, as parsed lines.
    std::vector<json> app_log() const {
        std::vector<json> events;
        log::flush_log();
        for (const auto& line : read_lines(m_root.path() / "work" / "logs" / "app.jsonl"))
            events.push_back(json::parse(line));
        return events;
    }
    Result<std::optional<Credentials>> load() { return m_saved.load_credentials(m_root.path()); }

    TempDir m_root;
    FakeCredentialStore m_store;
    log::Logger m_logger{m_root.path() / "work" / "logs", "session-under-test"};
    SavedSignIn m_saved{m_store, m_logger};
};

TEST_F(SavedSignInTest, NoFileIsNoSavedSignInAndLeavesTheStoreAlone) {
    EXPECT_EQ(show_loaded(load()), "none");
    EXPECT_EQ(m_store.reads(), 0);
}

TEST_F(SavedSignInTest, FileWithoutTokenAndTokenInTheStoreRoundTrip) {
    ASSERT_EQ(show(m_saved.store_session_token(std::string(kToken))), "ok");
    const Credentials saved{"https://api.example", "acc-1", std::string(kToken), 1900000000};
    ASSERT_EQ(show(save_credentials(saved, m_root.path())), "ok");

    EXPECT_EQ(read_text(file()), kSavedFile);
    EXPECT_EQ(m_store.entry("session-token"), kToken);

    // A new process: reads the store once, then serves the token from memory.
    SavedSignIn next_process(m_store, m_logger);
    const int reads_before = m_store.reads();
    EXPECT_EQ(show_loaded(next_process.load_credentials(m_root.path())),
              "https://api.example acc-1 " + std::string(kToken) + " 1900000000");
    EXPECT_EQ(show_loaded(next_process.load_credentials(m_root.path())),
              "https://api.example acc-1 " + std::string(kToken) + " 1900000000");
    EXPECT_EQ(m_store.reads() - reads_before, 1);
}

TEST_F(SavedSignInTest, AfterTheFirstReadTheCopyInMemoryChangesOnlyBySignInAndSignOut) {
    const auto shown = [](const std::optional<Credentials>& c) {
        return c ? c->endpoint + " " + c->account_id + " " + c->token : std::string("none");
    };
    write_file(file(), kSavedFile);
    m_store.put("session-token", "first-token");
    // Nothing is read until the start-up restore reads it.
    EXPECT_EQ(shown(m_saved.current()), "none");
    EXPECT_EQ(m_store.reads(), 0);

    ASSERT_TRUE(load());
    EXPECT_EQ(shown(m_saved.current()), "https://api.example acc-1 first-token");
    // The file and the store are not read again, whatever happens to them.
    fs::remove(file());
    m_store.put("session-token", "changed-elsewhere");
    EXPECT_EQ(show_loaded(load()), "https://api.example acc-1 first-token 1900000000");
    EXPECT_EQ(shown(m_saved.current()), "https://api.example acc-1 first-token");
    EXPECT_EQ(m_store.reads(), 1);

    // A sign-in: the new token and file are the copy from then on.
    ASSERT_TRUE(m_saved.store_session_token("second-token"));
    EXPECT_EQ(shown(m_saved.current()), "https://api.example acc-1 second-token");
    ASSERT_TRUE(m_saved.save_credentials({"https://api.example", "acc-2", "second-token", 1900000001}, m_root.path()));
    EXPECT_EQ(shown(m_saved.current()), "https://api.example acc-2 second-token");
    EXPECT_EQ(read_text(file()), R"({"endpoint":"https://api.example","account_id":"acc-2","expires_at":1900000001})");

    // A sign-out: nothing saved, in memory as on disk.
    ASSERT_TRUE(m_saved.clear_credentials(m_root.path()));
    EXPECT_EQ(shown(m_saved.current()), "none");
    EXPECT_EQ(show_loaded(load()), "none");
    EXPECT_EQ(m_store.reads(), 1);
}

TEST_F(SavedSignInTest, FileWithoutTokenInTheStoreIsNoSavedSignIn) {
    write_file(file(), kSavedFile);
    EXPECT_EQ(show_loaded(load()), "none");
    EXPECT_EQ(show_loaded(load()), "none");
    EXPECT_EQ(m_store.reads(), 1);
    EXPECT_EQ(read_text(file()), kSavedFile);
}

TEST_F(SavedSignInTest, OldFileHoldingTheTokenIsMigrated) {
    write_file(file(), R"({"endpoint":"https://api.example","account_id":"acc-1","token":"old-token","expires_at":1900000000,"extra":[1]})");
    EXPECT_EQ(show_loaded(load()), "https://api.example acc-1 old-token 1900000000");
    EXPECT_EQ(m_store.entry("session-token"), "old-token");
    EXPECT_EQ(read_text(file()), kSavedFile);
    // After the migration the token comes from the store.
    SavedSignIn next_process(m_store, m_logger);
    EXPECT_EQ(show_loaded(next_process.load_credentials(m_root.path())),
              "https://api.example acc-1 old-token 1900000000");
}

TEST_F(SavedSignInTest, MigrationKeepsTheOldFileWhenTheStoreRefuses) {
    const std::string old_file =
        R"({"endpoint":"https://api.example","account_id":"acc-1","token":"old-token","expires_at":1900000000})";
    write_file(file(), old_file);
    m_store.fail_writes_with("store locked");
    EXPECT_EQ(show_loaded(load()), "error: " + std::string(kKeyringWriteFailed));
    EXPECT_EQ(read_text(file()), old_file);
    const auto log = app_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["event"], "session_token_write_failed");
    EXPECT_EQ(log[0]["level"], "error");
    EXPECT_EQ(log[0]["data"], json({{"error", "store locked"}}));
}

TEST_F(SavedSignInTest, AFailedStoreReadIsRetriedByTheNextLoad) {
    write_file(file(), kSavedFile);
    m_store.put("session-token", "stored-token");
    m_store.fail_reads_with("no Secret Service");
    EXPECT_EQ(show_loaded(load()), "error: " + std::string(kKeyringReadFailed));
    m_store.recover();
    EXPECT_EQ(show_loaded(load()), "https://api.example acc-1 stored-token 1900000000");
    const auto log = app_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["event"], "session_token_read_failed");
    EXPECT_EQ(log[0]["data"], json({{"error", "no Secret Service"}}));
}

TEST_F(SavedSignInTest, MalformedFilesAreRefused) {
    struct Case {
        std::string_view name;
        std::string content;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not an object", R"(["https://api.example","acc-1",1900000000])"},
        {"no expiry", R"({"endpoint":"e","account_id":"a"})"},
        {"negative expiry", R"({"endpoint":"e","account_id":"a","expires_at":-1})"},
        {"fractional expiry", R"({"endpoint":"e","account_id":"a","expires_at":1.5})"},
        {"expiry as text", R"({"endpoint":"e","account_id":"a","expires_at":"1"})"},
        {"endpoint twice", R"({"endpoint":"e","endpoint":"f","account_id":"a","expires_at":1})"},
        {"no account id", R"({"endpoint":"e","expires_at":1})"},
        {"token null", R"({"endpoint":"e","account_id":"a","token":null,"expires_at":1})"},
        {"trailing text", std::string(kSavedFile) + " x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file(), c.content);
        EXPECT_EQ(show_loaded(load()), "error: " + std::string(kCredentialsMalformed));
    }
    EXPECT_EQ(m_store.reads(), 0);
}

TEST_F(SavedSignInTest, AnUnreadableFileIsReported) {
    fs::create_directories(file());
    EXPECT_EQ(show_loaded(load()), "error: " + std::string(kCannotReadCredentials));
}

TEST_F(SavedSignInTest, ClearRemovesTokenAccountCacheAndFile) {
    ASSERT_TRUE(m_saved.store_session_token("tok-58c1e0"));
    write_file(file(), kSavedFile);
    write_file(account_cache(), "{}");
    ASSERT_EQ(show(m_saved.clear_credentials(m_root.path())), "ok");
    EXPECT_FALSE(m_store.entry("session-token"));
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(fs::exists(account_cache()));
    // Nothing saved is left, and nothing to clear is no failure.
    EXPECT_EQ(show_loaded(load()), "none");
    EXPECT_EQ(show(m_saved.clear_credentials(m_root.path())), "ok");
}

TEST_F(SavedSignInTest, ClearAfterTheStoreRefusedLeavesEverythingForALaterAttempt) {
    ASSERT_TRUE(m_saved.store_session_token("tok-58c1e0"));
    write_file(file(), kSavedFile);
    write_file(account_cache(), "{}");
    m_store.fail_removes_with("store locked");
    EXPECT_EQ(show(m_saved.clear_credentials(m_root.path())), "error: " + std::string(kKeyringRemoveFailed));
    EXPECT_EQ(m_store.entry("session-token"), "tok-58c1e0");
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_TRUE(fs::exists(account_cache()));
    EXPECT_EQ(show_loaded(load()), "https://api.example acc-1 tok-58c1e0 1900000000");
    const auto log = app_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["event"], "session_token_remove_failed");

    m_store.recover();
    EXPECT_EQ(show(m_saved.clear_credentials(m_root.path())), "ok");
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SavedSignInTest, ClearReportsAFileThatCannotBeDeleted) {
    fs::create_directories(file() / "blocker");
    EXPECT_EQ(show(m_saved.clear_credentials(m_root.path())), "error: " + std::string(kCannotDeleteCredentials));
}

TEST_F(SavedSignInTest, AnAlwaysFailingStoreFailsEveryOperationWithItsOwnText) {
    write_file(file(), kSavedFile);
    m_store.fail_with("no Secret Service");
    EXPECT_EQ(show_loaded(load()), "error: " + std::string(kKeyringReadFailed));
    EXPECT_EQ(show(m_saved.store_session_token("tok")), "error: " + std::string(kKeyringWriteFailed));
    EXPECT_EQ(show(m_saved.clear_credentials(m_root.path())), "error: " + std::string(kKeyringRemoveFailed));
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(SavedSignInTest, SaveFailsWhenTheFileCannotBeWritten) {
    write_file(m_root.path() / "config", "a file where the folder belongs");
    EXPECT_EQ(show(save_credentials({"e", "a", "t", 1}, m_root.path())), "error: " + std::string(kCannotSaveCredentials));
}

TEST_F(SavedSignInTest, TokensThatPassThroughAreHiddenInTheLog) {
    ASSERT_TRUE(m_saved.store_session_token("stored-secret-token"));
    write_file(file(), kSavedFile);
    m_store.put("session-token", "loaded-secret-token");
    SavedSignIn next_process(m_store, m_logger);
    ASSERT_TRUE(next_process.load_credentials(m_root.path()));
    log::log_event(m_logger, log::LogModule::app, log::LogLevel::info, "probe", std::nullopt,
                       json{{"a", "Bearer stored-secret-token"}, {"b", "loaded-secret-token"}});
    log::flush_log();
    const std::string written = read_text(m_root.path() / "work" / "logs" / "app.jsonl");
    EXPECT_EQ(written.find("secret-token"), std::string::npos) << written;
    EXPECT_NE(written.find("[已隐藏]"), std::string::npos);
}

TEST(TokenForm, AcceptsVisibleAsciiUpTo8192Bytes) {
    struct Case {
        std::string name;
        std::string token;
        bool want;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"one", "a", true},
        {"all visible", "!azAZ09~", true},
        {"8192", std::string(8192, 'x'), true},
        {"8193", std::string(8193, 'x'), false},
        {"space", "ab cd", false},
        {"tab", "ab\tcd", false},
        {"DEL", "ab\x7f", false},
        {"non-ASCII letter", "caf\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(token_is_wellformed(c.token), c.want);
    }
}

}  // namespace
}  // namespace tulv::account
