#include "characters/catalog.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_helpers.h"

namespace tulv::characters::catalog {
namespace {

using nlohmann::json;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kA = "0190a5b2c3d47abca123456789abcdef";
constexpr std::string_view kB = "0190a5b2c3d47abc8123456789abcdef";
constexpr std::string_view kLink = "0190a5b2c3d47abc9123456789abcdef";

// A valid entry; `change` edits its JSON before it is written out.
json entry(std::string_view id = kA) {
    return {{"id", id}, {"name", "小雨"}, {"gender", "female"}, {"description", ""}};
}
json link(std::string_view url = "https://cdn.example/x.mp4") { return {{"id", kLink}, {"url", url}}; }

template <class T>
std::string outcome(const Result<T>& result) {
    return result ? std::string("ok") : "error: " + result.error();
}

// "ok <ids>" after reading and checking, or which step refused.
std::string read_and_check(const std::string& text) {
    auto entries = read_catalog_entry(text);
    if (!entries) return "unreadable";
    auto checked = validate_catalog(std::move(*entries));
    if (!checked) return "invalid: " + checked.error();
    std::string out = "ok";
    for (const auto& e : *checked) out += " " + e.id.substr(28);
    return out;
}

TEST(ReadCatalog, ReadsTheListOrRefusesTheContent) {
    const auto with = [](const char* key, json value) {
        json e = entry();
        e[key] = std::move(value);
        return json::array({e}).dump();
    };
    json no_description = entry();
    no_description.erase("description");
    struct Case { std::string name; std::string text; std::string want; };
    const Case cases[] = {
        {"empty list", "[]", "ok"},
        {"white space around", " \n[ ]\t", "ok"},
        {"two, in order", json::array({entry(kB), entry(kA)}).dump(), "ok cdef cdef"},
        {"null at the top", "null", "unreadable"},
        {"object at the top", entry().dump(), "unreadable"},
        {"text after the array", "[] x", "unreadable"},
        {"two arrays", "[][]", "unreadable"},
        {"no description", json::array({no_description}).dump(), "unreadable"},
        {"name null", with("name", nullptr), "unreadable"},
        {"name a number", with("name", 3), "unreadable"},
        {"gender capitalised", with("gender", "Female"), "unreadable"},
        {"gender other", with("gender", "other"), "ok cdef"},
        {"unknown key with any value", with("mood", json{{"a", {1, 2}}}), "ok cdef"},
        {"repeated known key", R"([{"id":")" + std::string(kA) + R"(","id":"x","name":"a","gender":"male","description":""}])", "unreadable"},
        {"asleep null", with("asleep", nullptr), "ok cdef"},
        {"asleep whole", with("asleep", {{"metAt", -5}, {"sleptDays", 4294967295u}, {"asleepAt", 9223372036854775807}}), "ok cdef"},
        {"asleep without sleptDays", with("asleep", {{"metAt", 1}, {"asleepAt", 2}}), "unreadable"},
        {"metAt with a fraction", with("asleep", {{"metAt", 1.5}, {"sleptDays", 0}, {"asleepAt", 2}}), "unreadable"},
        {"sleptDays negative", with("asleep", {{"metAt", 1}, {"sleptDays", -1}, {"asleepAt", 2}}), "unreadable"},
        {"sleptDays beyond 32 bits", with("asleep", {{"metAt", 1}, {"sleptDays", 4294967296u}, {"asleepAt", 2}}), "unreadable"},
        {"asleepAt beyond 64 bits", R"([{"id":"a","name":"a","gender":"male","description":"","asleep":{"metAt":1,"sleptDays":0,"asleepAt":9223372036854775808}}])", "unreadable"},
        {"metAt with an exponent", R"([{"id":"a","name":"a","gender":"male","description":"","asleep":{"metAt":1e3,"sleptDays":0,"asleepAt":1}}])", "unreadable"},
        {"link without url", with("idle", {{"id", kLink}}), "unreadable"},
        {"element not an object", "[1]", "unreadable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_and_check(c.text), c.want);
    }
}

TEST(CheckCatalog, RefusesTheWholeListForOneBadEntry) {
    const std::string invalid = "invalid: " + std::string(kInvalid);
    const auto with = [](const char* key, json value) {
        json e = entry();
        e[key] = std::move(value);
        return json::array({entry(kB), e}).dump();
    };
    struct Case { std::string name; std::string text; std::string want; };
    const Case cases[] = {
        {"same id twice", json::array({entry(), entry(kB), entry()}).dump(), invalid},
        {"id upper case", with("id", "0190A5B2C3D47ABCA123456789ABCDEF"), invalid},
        {"id with hyphens", with("id", "0190a5b2-c3d4-7abc-a123-456789abcdef"), invalid},
        {"version digit 4", with("id", "0190a5b2c3d44abca123456789abcdef"), invalid},
        {"variant c", with("id", "0190a5b2c3d47abcc123456789abcdef"), invalid},
        {"name of 41 characters", with("name", std::string(41, 'a')), invalid},
        {"name of 40 Chinese characters", with("name", [] { std::string s; for (int i = 0; i < 40; ++i) s += "雨"; return s; }()), "ok cdef cdef"},
        {"empty name", with("name", ""), invalid},
        {"name with a trailing space", with("name", "小雨 "), invalid},
        {"name with a leading space", with("name", " 小雨"), invalid},
        {"name with a tab", with("name", "小\t雨"), invalid},
        {"portrait ftp", with("portrait", link("ftp://cdn.example/x")), invalid},
        {"idle scheme in capitals", with("idle", link("HTTPS://cdn.example/x")), invalid},
        {"room starting with two slashes", with("room", link("//cdn.example/x")), invalid},
        {"room link id not an id", with("room", json{{"id", "x"}, {"url", "https://a"}}), invalid},
        {"url exactly https://", with("portrait", link("https://")), "ok cdef cdef"},
        {"plain http", with("idle", link("http://127.0.0.1/x")), "ok cdef cdef"},
        {"avatarUrl any text", with("avatarUrl", "not an address"), "ok cdef cdef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_and_check(c.text), c.want);
    }
}

TEST(WriteCatalog, WritesEveryKeyInOrderAndReadsBack) {
    json full = entry();
    full["portrait"] = link();
    full["extra"] = true;
    full["asleep"] = {{"asleepAt", 3}, {"sleptDays", 2}, {"metAt", -1}};
    const auto entries = read_catalog_entry(json::array({full}).dump()).value();
    const std::string written = write_catalog(entries);
    EXPECT_EQ(written, R"([{"id":")" + std::string(kA) +
                           R"(","name":"小雨","gender":"female","description":"","portrait":{"id":")" +
                           std::string(kLink) +
                           R"(","url":"https://cdn.example/x.mp4"},"avatarUrl":null,"pictureUrl":null,"idle":null,"room":null,"asleep":{"metAt":-1,"sleptDays":2,"asleepAt":3}}])");
    EXPECT_EQ(write_catalog(read_catalog_entry(written).value()), written);
    EXPECT_EQ(write_catalog({}), "[]");
}

class StoredCatalog : public ::testing::Test {
protected:
    void store(const std::string& text) { write_file(catalog_path(dir.path()), text); }
    TempDir dir;
};

TEST_F(StoredCatalog, LoadsWithoutRoomsAndFindsByExactId) {
    json with_room = entry(kB);
    with_room["room"] = link();
    with_room["idle"] = link();
    store(json::array({entry(), with_room}).dump());

    const auto entries = load_catalog(dir.path());
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].id, kA);
    EXPECT_FALSE((*entries)[1].room);
    EXPECT_TRUE((*entries)[1].idle);

    const auto found = find_catalog_entry(dir.path(), kB);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->room);
    EXPECT_EQ(outcome(find_catalog_entry(dir.path(), "0190A5B2C3D47ABCA123456789ABCDEF")),
              "error: " + std::string(kNotListed));
}

TEST_F(StoredCatalog, EachFaultHasItsSentence) {
    const auto load = [&] { return outcome(load_catalog(dir.path())); };
    const auto find = [&] { return outcome(find_catalog_entry(dir.path(), kA)); };
    EXPECT_EQ(load(), "error: " + std::string(kNotFetched));  // no folder at all
    std::filesystem::create_directories(character_cache_dir(dir.path()));
    EXPECT_EQ(load(), "error: " + std::string(kNotFetched));  // no file
    store("[]");
    EXPECT_EQ(load(), "ok");
    EXPECT_EQ(find(), "error: " + std::string(kNotListed));
    for (const char* damaged : {"null", "{}", "[] []", "[{\"id\":1}]"}) {
        SCOPED_TRACE(damaged);
        store(damaged);
        EXPECT_EQ(load(), "error: " + std::string(kDamaged));
        EXPECT_EQ(find(), "error: " + std::string(kDamaged));
    }
    store(json::array({entry(), entry()}).dump());
    EXPECT_EQ(load(), "error: " + std::string(kInvalid));
    std::filesystem::remove(catalog_path(dir.path()));
    std::filesystem::create_directory(catalog_path(dir.path()));
    EXPECT_EQ(load(), "error: " + std::string(kNotFetched));  // a folder in its place
}

}  // namespace
}  // namespace tulv::characters::catalog
