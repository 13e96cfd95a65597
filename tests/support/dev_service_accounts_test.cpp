// The development service's accounts over real sockets, across a restart of
// the service on the same data folder: what `scripts/run` relies on to
// restore the session of the last run, and to show the player's character at
// once instead of the first-run window again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dev_service.h"
#include "support/dev_service_account.h"
#include "support/dev_service_caller.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_onboarding.h"
#include "support/dev_service_profile.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using nlohmann::json;

std::unique_ptr<DevService> start_on(const std::filesystem::path& dir) {
    DevService::Options options;
    options.data_dir = dir;
    return DevService::start(options).value();
}

// The service with what a first run uses: accounts, characters, onboarding.
std::unique_ptr<DevService> start_first_run_on(const std::filesystem::path& dir) {
    auto service = start_on(dir);
    add_account_endpoints(*service);
    add_character_endpoints(*service);
    add_onboarding_endpoints(*service);
    return service;
}

// The catalogue entry of a character in a list reply.
json entry_of(const DevAnswer& answer, std::string_view character) {
    for (const auto& entry : body_of(answer))
        if (entry.value("id", "") == character) return entry;
    return nullptr;
}

const json kProfile = {{"nickname", "阿念"},     {"familyName", "林"},     {"birthDate", "1996-03-08"},
                       {"gender", "female"},     {"partnerGender", "male"}, {"wants", json::array({"talk"})}};

TEST(DevServiceAccounts, SessionsAndAccountsOutliveARestartOnTheSameFolder) {
    struct Case {
        const char* name;
        bool same_folder;
        bool revoke;
        unsigned want_status;
    };
    const Case cases[] = {
        {"same folder", true, false, 200},
        {"revoked before the restart", true, true, 403},
        {"another folder", false, false, 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string token, account_id;
        {
            auto first = start_on(dir / "service");
            auto accounts = add_account_endpoints(*first);
            DevCaller caller(*first);
            token = caller.sign_in("mo@example.com");
            ASSERT_FALSE(token.empty());
            account_id = accounts.account_id("mo@example.com");
            if (c.revoke) accounts.revoke_all();
        }
        auto second = start_on(c.same_folder ? dir / "service" : dir / "other");
        auto accounts = add_account_endpoints(*second);
        DevCaller caller(*second);
        const auto account = caller.send(net::Method::get, "/api/account", std::nullopt, token);
        EXPECT_EQ(account.status, c.want_status) << account.body;
        if (c.want_status == 200) {
            EXPECT_EQ(json::parse(account.body).value("id", ""), account_id);
        }
        // The address keeps its account when it signs in again.
        ASSERT_FALSE(caller.sign_in("mo@example.com").empty());
        if (c.same_folder) {
            EXPECT_EQ(accounts.account_id("mo@example.com"), account_id);
        } else {
            EXPECT_NE(accounts.account_id("mo@example.com"), account_id);
        }
        // The folder never holds a token that would open the account.
        const auto kept = read_text(dir / (c.same_folder ? "service" : "other") / "accounts.json");
        EXPECT_NE(kept.find("mo@example.com"), std::string::npos);
        EXPECT_EQ(kept.find(token), std::string::npos);
        EXPECT_EQ(kept.find("dev-session-"), std::string::npos);
    }
}

TEST(DevServiceAccounts, AnAccountsFileOfTheWrongShapeIsKeptAsideAndItsGoodEntriesServe) {
    TempDir dir;
    std::string token;
    {
        auto first = start_on(dir.path());
        add_account_endpoints(*first);
        token = DevCaller(*first).sign_in("mo@example.com");
        ASSERT_FALSE(token.empty());
    }
    auto document = json::parse(read_text(dir / "accounts.json"));
    document["accounts"]["bad@example.com"] = 7;
    document["sessions"].push_back(json{{"digest", "x"}, {"email", "nobody@example.com"}, {"revoked", false}});
    document["sessions"].push_back("not an entry");
    write_file(dir / "accounts.json", document.dump());

    auto second = start_on(dir.path());
    add_account_endpoints(*second);
    EXPECT_EQ(DevCaller(*second).send(net::Method::get, "/api/account", std::nullopt, token).status, 200u);
    EXPECT_EQ(json::parse(read_text(dir / "accounts-unreadable.json")), document);
}

TEST(DevServiceAccounts, WhatAPlayerSavedIsAnsweredAfterARestartOnTheSameFolder) {
    const std::string rain(kDevRain);
    // Each save, and where the program reads it back: the account record or
    // the character routes. Another player, and the same player on another
    // folder, see the value before the save.
    struct Case {
        const char* name;
        std::string save_path;
        json save_body;
        std::string read_path;
        std::function<json(const DevAnswer&)> read;
        json saved;
        json before;
    };
    const auto account_member = [](const char* key) {
        return [key](const DevAnswer& answer) { return body_of(answer).value(key, json()); };
    };
    const auto rain_name = [rain](const DevAnswer& answer) { return entry_of(answer, rain).value("name", json()); };
    const Case cases[] = {
        {"nickname", "/api/account/profile", kProfile, "/api/account", account_member("nickname"), "阿念", nullptr},
        {"family name", "/api/account/profile", kProfile, "/api/account", account_member("familyName"), "林", nullptr},
        {"birth date", "/api/account/profile", kProfile, "/api/account", account_member("birthDate"), "1996-03-08",
         nullptr},
        {"gender", "/api/account/profile", kProfile, "/api/account", account_member("gender"), "female", nullptr},
        {"partner gender", "/api/account/profile", kProfile, "/api/account", account_member("partnerGender"), "male",
         nullptr},
        {"questionnaire", "/api/account/questionnaire", {{"answers", {{"hobbies", {"music", "walks"}}}}},
         "/api/account", account_member("questionnaire"), {{"hobbies", {"music", "walks"}}}, json::object()},
        {"chosen character", "/api/account/character", {{"characterId", kDevAsh}}, "/api/account",
         account_member("currentCharacterId"), kDevAsh, nullptr},
        {"her name in the catalogue", "/api/characters/" + rain + "/name", {{"name", "阿月"}},
         "/api/characters", rain_name, "阿月", "小雨"},
        {"her name among the account's", "/api/characters/" + rain + "/name", {{"name", "阿月"}},
         "/api/account/characters", rain_name, "阿月", "小雨"},
        {"persona", "/api/characters/" + rain + "/persona", {{"bond", "friend"}},
         "/api/characters/" + rain + "/persona", [](const DevAnswer& answer) { return body_of(answer); },
         {{"bond", "friend"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string token;
        {
            auto first = start_first_run_on(dir / "service");
            DevCaller caller(*first);
            token = caller.sign_in("mo@example.com");
            ASSERT_FALSE(token.empty());
            const auto saved = caller.send(net::Method::post, c.save_path, c.save_body, token);
            ASSERT_EQ(saved.status, 200u) << saved.body;
            EXPECT_EQ(c.read(caller.send(net::Method::get, c.read_path, std::nullopt, token)), c.saved);
        }
        {
            auto second = start_first_run_on(dir / "service");
            DevCaller caller(*second);
            const auto read = caller.send(net::Method::get, c.read_path, std::nullopt, token);
            ASSERT_EQ(read.status, 200u) << read.body;
            EXPECT_EQ(c.read(read), c.saved) << read.body;
            const auto other = caller.sign_in("other@example.com");
            EXPECT_EQ(c.read(caller.send(net::Method::get, c.read_path, std::nullopt, other)), c.before);
        }
        auto elsewhere = start_first_run_on(dir / "other");
        DevCaller caller(*elsewhere);
        const auto again = caller.sign_in("mo@example.com");
        EXPECT_EQ(c.read(caller.send(net::Method::get, c.read_path, std::nullopt, again)), c.before);
    }
}

TEST(DevServiceAccounts, AProfileOrAnswersOfTheWrongShapeAreRefusedAndTheSavedOnesStay) {
    TempDir dir;
    auto service = start_first_run_on(dir.path());
    DevCaller caller(*service);
    const auto token = caller.sign_in("mo@example.com");
    ASSERT_EQ(caller.send(net::Method::post, "/api/account/profile", kProfile, token).status, 200u);
    ASSERT_EQ(caller.send(net::Method::post, "/api/account/questionnaire", json{{"answers", {{"evening", json::array({"home"})}}}}, token)
                  .status,
              200u);
    // The good profile with one member changed, or left out (no value).
    const auto with = [](const char* key, std::optional<json> value) {
        json profile = kProfile;
        if (value) profile[key] = std::move(*value);
        else profile.erase(key);
        return profile;
    };
    struct Case {
        const char* name;
        const char* path;
        json body;
        const char* code;
    };
    const Case cases[] = {
        {"gender not one of the three", "/api/account/profile", with("gender", "robot"), "invalid_profile"},
        {"no nickname", "/api/account/profile", with("nickname", std::nullopt), "invalid_profile"},
        {"birth date a number", "/api/account/profile", with("birthDate", 1996), "invalid_profile"},
        {"partner gender other", "/api/account/profile", with("partnerGender", "other"), "invalid_profile"},
        {"family name a list", "/api/account/profile", with("familyName", json::array()), "invalid_profile"},
        {"profile a list", "/api/account/profile", json::array(), "invalid_profile"},
        {"an answer not a list", "/api/account/questionnaire", {{"answers", {{"evening", "home"}}}}, "invalid_answers"},
        {"an option not a text", "/api/account/questionnaire", {{"answers", {{"evening", json::array({1})}}}}, "invalid_answers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = caller.send(net::Method::post, c.path, c.body, token);
        EXPECT_EQ(refused.status, 422u);
        EXPECT_EQ(body_of(refused).value("error", json()).dump(), json(c.code).dump()) << refused.body;
    }
    const auto account = body_of(caller.send(net::Method::get, "/api/account", std::nullopt, token));
    EXPECT_EQ(account.value("gender", json()), "female");
    EXPECT_EQ(account.value("nickname", json()), "阿念");
    EXPECT_EQ(account.value("questionnaire", json()), json({{"evening", json::array({"home"})}}));
}

TEST(DevServiceAccounts, AFolderFromBeforeThePlayersRecordsLoadsAndKeepsWhatItCannotRead) {
    TempDir dir;
    std::string token, account_id;
    {
        auto first = start_on(dir.path());
        auto accounts = add_account_endpoints(*first);
        token = DevCaller(*first).sign_in("mo@example.com");
        ASSERT_FALSE(token.empty());
        account_id = accounts.account_id("mo@example.com");
    }
    // A folder of an older service: accounts and sessions only.
    ASSERT_FALSE(std::filesystem::exists(dir / "players.json"));
    {
        auto older = start_first_run_on(dir.path());
        DevCaller caller(*older);
        const auto account = caller.send(net::Method::get, "/api/account", std::nullopt, token);
        ASSERT_EQ(account.status, 200u) << account.body;
        EXPECT_EQ(body_of(account).value("id", ""), account_id);
        EXPECT_TRUE(body_of(account).value("nickname", json(0)).is_null());
        EXPECT_FALSE(std::filesystem::exists(dir / "players-unreadable.json"));
    }
    // Records of fewer members, and members of the wrong shape beside them.
    const json document = {
        {account_id, {{"names", {{std::string(kDevRain), "阿月"}, {std::string(kDevAsh), 7}}}, {"character", 3}}},
        {"0193c0de0a0170008000000000000abc", "not a record"},
    };
    write_file(dir / "players.json", document.dump());
    auto later = start_first_run_on(dir.path());
    DevCaller caller(*later);
    const auto account = body_of(caller.send(net::Method::get, "/api/account", std::nullopt, token));
    EXPECT_TRUE(account.value("currentCharacterId", json(0)).is_null()) << account.dump();
    const auto catalogue = caller.send(net::Method::get, "/api/characters", std::nullopt, token);
    EXPECT_EQ(entry_of(catalogue, kDevRain).value("name", json()), "阿月");
    EXPECT_EQ(entry_of(catalogue, kDevAsh).value("name", json()), "阿树");
    EXPECT_EQ(json::parse(read_text(dir / "players-unreadable.json")), document);
    // The next save keeps what was read and drops only what was not.
    ASSERT_EQ(caller.send(net::Method::post, "/api/account/character", json{{"characterId", kDevRain}}, token).status, 200u);
    auto kept = json::parse(read_text(dir / "players.json"));
    // The choice is the account's first meeting with her.
    EXPECT_TRUE(kept[account_id]["met"][std::string(kDevRain)].is_number_integer()) << kept.dump();
    kept[account_id].erase("met");
    EXPECT_EQ(kept[account_id], json({{"names", {{std::string(kDevRain), "阿月"}}}, {"character", kDevRain}}));
}

TEST(DevServiceAccounts, TheContentLevelIsCheckedKeptAndDecidesWhoIsOffered) {
    TempDir dir;
    std::string token;
    {
        auto first = start_first_run_on(dir.path());
        add_profile_endpoints(*first);
        DevCaller caller(*first);
        token = caller.sign_in("lv@example.com");
        ASSERT_FALSE(token.empty());
        ASSERT_EQ(caller.send(net::Method::post, "/api/account/character", json{{"characterId", kDevAsh}}, token).status,
                  200u);
        for (const json& level : {json(3), json(-1), json(1.5), json("2"), json(nullptr)}) {
            SCOPED_TRACE(level.dump());
            const auto refused = caller.send(net::Method::post, "/api/account/content-level", json{{"level", level}}, token);
            EXPECT_EQ(refused.status, 422u);
        }
        const auto set = caller.send(net::Method::post, "/api/account/content-level", json{{"level", 2}}, token);
        ASSERT_EQ(set.status, 200u) << set.body;
        EXPECT_EQ(body_of(set).value("contentLevel", json()), 2);
        EXPECT_TRUE(body_of(set).value("currentCharacterId", json(0)).is_null());
    }
    auto later = start_first_run_on(dir.path());
    add_profile_endpoints(*later);
    DevCaller caller(*later);
    const auto account = body_of(caller.send(net::Method::get, "/api/account", std::nullopt, token));
    EXPECT_EQ(account.value("contentLevel", json()), 2);
    EXPECT_TRUE(account.value("currentCharacterId", json(0)).is_null());
    const auto catalogue = caller.send(net::Method::get, "/api/characters", std::nullopt, token);
    EXPECT_TRUE(entry_of(catalogue, kDevAsh).is_null());
    EXPECT_FALSE(entry_of(catalogue, kDevRain).is_null());
    // Back to a level that offers her: the choice was kept all along.
    const auto lower = caller.send(net::Method::post, "/api/account/content-level", json{{"level", 0}}, token);
    EXPECT_EQ(body_of(lower).value("currentCharacterId", json()), std::string(kDevAsh));
}

}  // namespace
}  // namespace tulv::testing
