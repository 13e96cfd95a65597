#include "account/account.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_credential_store.h"
#include "support/test_helpers.h"
#include "base/ids.h"

namespace tulv::account {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeCredentialStore;
using testing::read_file;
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

    EXPECT_EQ(read_file(file()), kSavedFile);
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

TEST_F(SavedSignInTest, FileWithoutTokenInTheStoreIsNoSavedSignIn) {
    write_file(file(), kSavedFile);
    EXPECT_EQ(show_loaded(load()), "none");
    EXPECT_EQ(show_loaded(load()), "none");
    EXPECT_EQ(m_store.reads(), 1);
    EXPECT_EQ(read_file(file()), kSavedFile);
}

TEST_F(SavedSignInTest, OldFileHoldingTheTokenIsMigrated) {
    write_file(file(), R"({"endpoint":"https://api.example","account_id":"acc-1","token":"old-token","expires_at":1900000000,"extra":[1]})");
    EXPECT_EQ(show_loaded(load()), "https://api.example acc-1 old-token 1900000000");
    EXPECT_EQ(m_store.entry("session-token"), "old-token");
    EXPECT_EQ(read_file(file()), kSavedFile);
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
    EXPECT_EQ(read_file(file()), old_file);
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
    const std::string written = read_file(m_root.path() / "work" / "logs" / "app.jsonl");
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

TEST(UnixSeconds, TruncatesAndGivesZeroBefore1970) {
    using namespace std::chrono;
    EXPECT_EQ(unix_seconds(system_clock::time_point(milliseconds(1'700'000'000'999))), 1'700'000'000u);
    EXPECT_EQ(unix_seconds(system_clock::time_point(seconds(-5))), 0u);
    EXPECT_GT(unix_seconds_now(), 1'700'000'000u);
}

TEST(SystemHeader, NamesLinuxWithPrintableAsciiOnly) {
    struct Case {
        std::string name;
        std::optional<std::string_view> release;
        std::optional<std::string> want;
    };
    const std::string long_release(200, 'r');
    const Case cases[] = {
        {"release", "6.1.0-18-amd64", "Linux 6.1.0-18-amd64; "},
        {"parentheses removed", "6.1 (build 7)", "Linux 6.1 build 7; "},
        {"control and non-ASCII dropped", "6.1\t\x7f-\xc3\xa9x\n", "Linux 6.1-x; "},
        {"cut to 128 bytes", long_release, "Linux " + long_release.substr(0, 122)},
        {"no release", std::nullopt, std::nullopt},
        {"empty release", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(system_header_value(c.release), c.want);
    }
    const auto here = system_header_value(kernel_release());
    ASSERT_TRUE(here);
    EXPECT_TRUE(here->starts_with("Linux ")) << *here;
}

// ---- Session ----

TEST(SessionState, OneSignInExchangeAtATime) {
    Session session;
    auto first = session.try_begin_sign_in();
    ASSERT_TRUE(first);
    EXPECT_FALSE(session.try_begin_sign_in());
    first.reset();
    EXPECT_TRUE(session.try_begin_sign_in());
}

TEST(SessionState, RestoreStateReportsChangesOnly) {
    Session session;
    EXPECT_EQ(session.restore_state(), std::nullopt);
    EXPECT_FALSE(session.set_restore_state(std::nullopt));
    EXPECT_TRUE(session.set_restore_state(RestoreState::offline));
    EXPECT_FALSE(session.set_restore_state(RestoreState::offline));
    EXPECT_TRUE(session.set_restore_state(RestoreState::connecting));
    EXPECT_EQ(session.restore_state(), RestoreState::connecting);
    EXPECT_TRUE(session.set_restore_state(std::nullopt));

    EXPECT_EQ(write_restore_state(RestoreState::connecting), "connecting");
    EXPECT_EQ(write_restore_state(RestoreState::offline), "offline");
    EXPECT_EQ(write_restore_state(RestoreState::update_required), "update_required");
    EXPECT_EQ(write_restore_state(RestoreState::failed), "failed");
    EXPECT_EQ(write_restore_state(std::nullopt), nullptr);
    EXPECT_EQ(write_restore_state(static_cast<RestoreState>(9)), nullptr);
}

TEST(SessionState, IdentityNeedsASignedInSession) {
    Session session;
    auto show_identity = [&] {
        auto identity = session.verified_account_identity();
        return identity ? "ok: " + identity->endpoint + " " + identity->account_id : "error: " + identity.error();
    };
    EXPECT_EQ(show_identity(), "error: " + std::string(kNotSignedIn));
    session.set_signed_in(true);
    EXPECT_EQ(show_identity(), "error: " + std::string(kNoVerifiedIdentity));
    ASSERT_TRUE(session.set_identity(SessionIdentity{"https://api.example", "acc-1"}));
    EXPECT_EQ(show_identity(), "ok: https://api.example acc-1");
    EXPECT_TRUE(session.set_signed_in(false));
    EXPECT_EQ(show_identity(), "error: " + std::string(kNotSignedIn));
}

// ---- Account record ----

constexpr const char* kAccountId = "0190f3a2b4c57d1e8f9a0b1c2d3e4f50";

json valid_account() {
    return json{{"id", kAccountId},
                {"displayName", "Mei"},
                {"nickname", "小梅"},
                {"familyName", nullptr},
                {"birthDate", "1996-05-04"},
                {"gender", "female"},
                {"partnerGender", "male"},
                {"currentCharacterId", "char-1"},
                {"questionnaire", {{"q2", {"b"}}, {"q1", {"a", "c"}}}},
                {"contentLevel", 1},
                {"contentLevelMax", 2}};
}

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string show_read(const Result<Account>& account) { return account ? "ok" : "unreadable"; }

TEST(AccountReader, ReadsStrictlyAndRefusesWhatIsNotTheRecord) {
    const std::string good = valid_account().dump();
    auto with = [](std::string_view key, std::string_view raw) {
        // The valid record with one member's JSON replaced by raw text.
        json base = valid_account();
        base.erase(std::string(key));
        std::string text = base.dump();
        text.insert(1, "\"" + std::string(key) + "\":" + std::string(raw) + ",");
        return text;
    };
    auto without = [](std::string_view key) {
        json base = valid_account();
        base.erase(std::string(key));
        return base.dump();
    };
    struct Case {
        std::string name;
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"valid", good, "ok"},
        {"white space around", " \n" + good + "\t ", "ok"},
        {"extra members ignored", with("extra", R"({"any":[1,null]})"), "ok"},
        {"optional members absent", without("nickname"), "ok"},
        {"empty questionnaire", with("questionnaire", "{}"), "ok"},
        {"empty answer list", with("questionnaire", R"({"q":[]})"), "ok"},
        {"level 255", with("contentLevel", "255"), "ok"},
        {"trailing text", good + " {}", "unreadable"},
        {"not an object", "[" + good + "]", "unreadable"},
        {"duplicate key", "{\"id\":\"x\"," + good.substr(1), "unreadable"},
        {"duplicate key inside questionnaire", with("questionnaire", R"({"q":["a"],"q":["b"]})"), "unreadable"},
        {"no id", without("id"), "unreadable"},
        {"no displayName", without("displayName"), "unreadable"},
        {"no questionnaire", without("questionnaire"), "unreadable"},
        {"questionnaire null", with("questionnaire", "null"), "unreadable"},
        {"questionnaire answer null", with("questionnaire", R"({"q":null})"), "unreadable"},
        {"questionnaire null inside", with("questionnaire", R"({"q":["a",null]})"), "unreadable"},
        {"questionnaire number inside", with("questionnaire", R"({"q":[1]})"), "unreadable"},
        {"no contentLevel", without("contentLevel"), "unreadable"},
        {"no contentLevelMax", without("contentLevelMax"), "unreadable"},
        {"level -1", with("contentLevel", "-1"), "unreadable"},
        {"level -0", with("contentLevel", "-0"), "unreadable"},
        {"level 1.5", with("contentLevel", "1.5"), "unreadable"},
        {"level 1.0", with("contentLevel", "1.0"), "unreadable"},
        {"level 1e0", with("contentLevel", "1e0"), "unreadable"},
        {"level 256", with("contentLevel", "256"), "unreadable"},
        {"level null", with("contentLevel", "null"), "unreadable"},
        {"level as text", with("contentLevel", "\"1\""), "unreadable"},
        {"max 256", with("contentLevelMax", "256"), "unreadable"},
        {"unknown gender", with("gender", "\"unknown\""), "unreadable"},
        {"gender in capitals", with("partnerGender", "\"Female\""), "unreadable"},
        {"id a number", with("id", "7"), "unreadable"},
        {"nickname a number", with("nickname", "7"), "unreadable"},
        {"displayName null", with("displayName", "null"), "unreadable"},
        {"keys compared with their case", with("ContentLevel", "1"), "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show_read(read_account_text(c.text)), c.want) << c.text;
    }
}

TEST(AccountChecks, RefuseWhatTheServiceMustNotSend) {
    using std::chrono::day;
    using std::chrono::month;
    using std::chrono::year;
    const CivilDate today{year(2026), month(12), day(13)};
    const CivilDate feb_28_common{year(2026), month(2), day(28)};
    const CivilDate mar_1_common{year(2026), month(3), day(1)};
    auto changed = [](std::initializer_list<std::pair<const char*, json>> changes) {
        json account = valid_account();
        for (const auto& [key, value] : changes) {
            if (value.is_discarded()) {
                account.erase(key);
            } else {
                account[key] = value;
            }
        }
        return account;
    };
    const json absent = json(json::value_t::discarded);
    const std::string ok = "ok";
    const std::string invalid = "error: " + std::string(kInvalidAccount);
    const std::string bad_date = "error: " + std::string(kBadBirthDate);
    const std::string future = "error: " + std::string(kBirthDateInFuture);
    const std::string under_age = "error: " + std::string(kUnderAge);
    const std::string partner = "error: " + std::string(kBadPartnerGender);
    const std::string name = "error: " + std::string(kDisplayNameError);
    struct Case {
        std::string name;
        json record;
        CivilDate today;
        std::string want;
    };
    const Case cases[] = {
        {"valid", valid_account(), today, ok},
        {"id in upper case", changed({{"id", "0190F3A2B4C57D1E8F9A0B1C2D3E4F50"}}), today, invalid},
        {"id with hyphens", changed({{"id", "0190f3a2-b4c5-7d1e-8f9a-0b1c2d3e4f50"}}), today, invalid},
        {"id of version 4", changed({{"id", "0190f3a2b4c54d1e8f9a0b1c2d3e4f50"}}), today, invalid},
        {"character empty", changed({{"currentCharacterId", ""}}), today, invalid},
        {"character blank", changed({{"currentCharacterId", " \t"}}), today, invalid},
        {"character null", changed({{"currentCharacterId", nullptr}}), today, ok},
        {"character absent", changed({{"currentCharacterId", absent}}), today, ok},
        {"level 2 of 2", changed({{"contentLevel", 2}, {"contentLevelMax", 2}}), today, ok},
        {"max 3", changed({{"contentLevel", 0}, {"contentLevelMax", 3}}), today, invalid},
        {"level above max", changed({{"contentLevel", 1}, {"contentLevelMax", 0}}), today, invalid},
        {"exactly 18", changed({{"birthDate", "2008-12-13"}}), today, ok},
        {"18 tomorrow", changed({{"birthDate", "2008-12-14"}}), today, under_age},
        {"born today", changed({{"birthDate", "2026-12-13"}}), today, under_age},
        {"born tomorrow", changed({{"birthDate", "2026-12-14"}}), today, future},
        {"29 Feb on 28 Feb of a common year", changed({{"birthDate", "2008-02-29"}}), feb_28_common, under_age},
        {"29 Feb on 1 Mar of a common year", changed({{"birthDate", "2008-02-29"}}), mar_1_common, ok},
        {"age 120", changed({{"birthDate", "1906-12-13"}}), today, ok},
        {"age 121", changed({{"birthDate", "1905-12-13"}}), today, bad_date},
        {"30 February", changed({{"birthDate", "2000-02-30"}}), today, bad_date},
        {"one-digit month", changed({{"birthDate", "2000-1-15"}}), today, bad_date},
        {"time after the day", changed({{"birthDate", "2000-01-15T00:00"}}), today, bad_date},
        {"not a date", changed({{"birthDate", "soon"}}), today, bad_date},
        {"partner other", changed({{"partnerGender", "other"}}), today, partner},
        {"partner either", changed({{"partnerGender", nullptr}}), today, ok},
        {"gender other", changed({{"gender", "other"}}), today, ok},
        {"no nickname: basics unchecked",
         changed({{"nickname", absent}, {"birthDate", "soon"}, {"partnerGender", "other"}}), today, ok},
        {"no gender: basics unchecked", changed({{"gender", nullptr}, {"birthDate", "2026-12-14"}}), today, ok},
        {"nickname of 40", changed({{"nickname", repeat("梅", 40)}}), today, ok},
        {"nickname of 41", changed({{"nickname", repeat("梅", 41)}}), today, name},
        {"nickname with a trailing blank", changed({{"nickname", "Mei "}}), today, name},
        {"nickname checked before the date", changed({{"nickname", ""}, {"birthDate", "soon"}}), today, name},
        {"unreadable: fraction", changed({{"contentLevel", 1.5}}), today, invalid},
        {"unreadable: negative", changed({{"contentLevelMax", -1}}), today, invalid},
        {"unreadable: above 255", changed({{"contentLevelMax", 256}}), today, invalid},
        {"unreadable: no questionnaire", changed({{"questionnaire", absent}}), today, invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto account = parse_account_record(c.record, c.today);
        EXPECT_EQ(account ? "ok" : "error: " + account.error(), c.want);
    }
}

TEST(AccountChecks, BasicsOnTheirOwn) {
    const CivilDate today{std::chrono::year(2026), std::chrono::month(12), std::chrono::day(13)};
    EXPECT_EQ(show(check_profile_basics({"Mei", "2000-01-01", Gender::male, Gender::female}, today)), "ok");
    EXPECT_EQ(show(check_profile_basics({"Mei", "2000-01-01", Gender::male, Gender::other}, today)),
              "error: " + std::string(kBadPartnerGender));
}

TEST(AccountWriter, WritesEveryMemberInRecordOrderAndReadsBack) {
    Account bare;
    bare.id = kAccountId;
    bare.display_name = "Mei";
    EXPECT_EQ(write_account(bare),
              std::string(R"({"id":")") + kAccountId +
                  R"(","displayName":"Mei","nickname":null,"familyName":null,"birthDate":null,"gender":null,)"
                  R"("partnerGender":null,"currentCharacterId":null,"questionnaire":{},"contentLevel":0,"contentLevelMax":0})");

    // The service's order of questions does not matter: keys come out sorted.
    const auto full = read_account_text(R"({"questionnaire":{"zeta":["z"],"alpha":["a","b"],"Beta":[]},"id":")" +
                                        std::string(kAccountId) +
                                        R"(","displayName":"Mei \"M\"","nickname":"小梅","familyName":"Li",)"
                                        R"("birthDate":"1996-05-04","gender":"female","partnerGender":null,)"
                                        R"("currentCharacterId":"c1","contentLevel":1,"contentLevelMax":2})");
    ASSERT_TRUE(full) << full.error();
    const std::string written = write_account(*full);
    EXPECT_EQ(written, std::string(R"({"id":")") + kAccountId +
                           R"(","displayName":"Mei \"M\"","nickname":"小梅","familyName":"Li","birthDate":"1996-05-04",)"
                           R"("gender":"female","partnerGender":null,"currentCharacterId":"c1",)"
                           R"("questionnaire":{"Beta":[],"alpha":["a","b"],"zeta":["z"]},"contentLevel":1,"contentLevelMax":2})");
    const auto again = read_account_text(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *full);
    EXPECT_EQ(write_content_level(1, 2), R"({"level":1,"max":2})");
}

TEST(VerifiedProfile, AnswersACopyOrWhyNot) {
    VerifiedAccount verified;
    auto show_profile = [&] {
        auto account = verified_profile(verified);
        return account ? "ok: " + account->display_name : "error: " + account.error();
    };
    EXPECT_EQ(show_profile(), "error: " + std::string(kNoVerifiedProfile));
    Account account;
    account.id = kAccountId;
    account.display_name = "Mei";
    **verified.slot.lock() = account;
    const auto copy = verified_profile(verified);
    (**verified.slot.lock())->display_name = "changed in place";
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->display_name, "Mei");
    EXPECT_EQ(show_profile(), "ok: changed in place");
    **verified.slot.lock() = std::nullopt;
    EXPECT_EQ(show_profile(), "error: " + std::string(kNoVerifiedProfile));
    verified.slot.lock()->poison();
    EXPECT_EQ(show_profile(), "error: " + std::string(kProfileStateBroken));
}

}  // namespace
}  // namespace tulv::account
