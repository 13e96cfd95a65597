#include "settings/locale_store.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/runtime.h"
#include "support/dev_service_catalogue.h"
#include "support/fake_http.h"
#include "support/test_helpers.h"

namespace tulv::settings::locale_store {
namespace {

using Json = nlohmann::json;
using testing::show;

Json good_document() {
    return Json::parse(R"({
      "defaultLocale": "zh",
      "locales": {"zh": {"tag": "zh-CN", "direction": "ltr", "name": "简体中文"},
                  "en": {"tag": "en-US", "direction": "ltr", "name": "English"}},
      "messages": {"zh": {"language": "语言"}, "en": {"language": "Language"}},
      "microphone": {"zh": {"title": "麦克风"}, "en": {"title": "Microphone"}}
    })");
}

TEST(AcceptCatalog, DecodesValidatesOrRefuses) {
    struct Case {
        const char* name;
        const char* document;
        std::string want;
    };
    const Case cases[] = {
        {"full document", nullptr, "ok"},
        {"array record", R"([{"zh": ["zh-CN", "ltr"]}, {"zh": {"a": "b"}}])", "ok"},
        {"empty messages", R"({"locales": {"zh": {"tag": "zh", "direction": "rtl"}}, "messages": {}})", "ok"},
        {"tag with blanks around", R"({"locales": {"zh": {"tag": " zh ", "direction": "ltr"}}, "messages": {}})", "ok"},
        {"texts for an unlisted code", R"({"locales": {"zh": {"tag": "zh", "direction": "ltr"}}, "messages": {"fr": {}}})",
         "ok"},
        {"empty locales", R"({"locales": {}, "messages": {}})", "error: 玩家语言配置无效。"},
        {"blank tag", R"({"locales": {"zh": {"tag": " \u3000 ", "direction": "ltr"}}, "messages": {}})",
         "error: 玩家语言配置无效。"},
        {"direction in capitals", R"({"locales": {"zh": {"tag": "zh", "direction": "LTR"}}, "messages": {}})",
         "error: 玩家语言配置无效。"},
        {"direction with a blank", R"({"locales": {"zh": {"tag": "zh", "direction": "ltr "}}, "messages": {}})",
         "error: 玩家语言配置无效。"},
        {"no messages", R"({"locales": {"zh": {"tag": "zh", "direction": "ltr"}}})", "error: 玩家语言配置协议错误。"},
        {"text is a number", R"({"locales": {"zh": {"tag": "zh", "direction": "ltr"}}, "messages": {"zh": {"a": 1}}})",
         "error: 玩家语言配置协议错误。"},
        {"definition of one string", R"({"locales": {"zh": ["zh"]}, "messages": {}})", "error: 玩家语言配置协议错误。"},
        {"definition of three strings", R"({"locales": {"zh": ["zh", "ltr", "x"]}, "messages": {}})",
         "error: 玩家语言配置协议错误。"},
        {"tag not text", R"({"locales": {"zh": {"tag": 1, "direction": "ltr"}}, "messages": {}})",
         "error: 玩家语言配置协议错误。"},
        {"a number", "42", "error: 玩家语言配置协议错误。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocaleState state;
        const Json document = c.document ? Json::parse(c.document) : good_document();
        EXPECT_EQ(show(accept_catalog(state, document)), c.want);
        const auto held = current_document(state);
        if (c.want == "ok") {
            ASSERT_TRUE(held);
            EXPECT_EQ(*held, document);
        } else {
            EXPECT_FALSE(held);
        }
    }
}

TEST(AcceptCatalog, KeepsUndefinedMembersAndStoresTagUntrimmed) {
    LocaleState state;
    ASSERT_TRUE(accept_catalog(state, good_document()));
    EXPECT_EQ(current_document(state)->at("microphone").at("en").at("title"), "Microphone");
    EXPECT_EQ(current_document(state)->at("locales").at("zh").at("name"), "简体中文");

    ASSERT_TRUE(accept_catalog(state, Json::parse(R"({"locales": {"zh": {"tag": " zh-TW ", "direction": "ltr"}},
                                                     "messages": {"zh": {"k": "v"}}})")));
    ASSERT_TRUE(store_locale(state, "zh"));
    EXPECT_EQ(player_locale_tag(state), " zh-TW ");
}

TEST(AcceptCatalog, RefusedDocumentKeepsThePreviousCatalogue) {
    LocaleState state;
    ASSERT_TRUE(accept_catalog(state, good_document()));
    EXPECT_FALSE(accept_catalog(state, Json::parse(R"({"locales": {}, "messages": {}})")));
    EXPECT_EQ(*current_document(state), good_document());
    EXPECT_EQ(offers_locale(state, "en"), Result<bool>(true));
}

TEST(AcceptCatalog, BrokenLocksFailWithTheirOwnSentence) {
    struct Case {
        const char* name;
        int broken;  // 0 locales, 1 messages, 2 document
        std::string want;
    };
    const Case cases[] = {
        {"locales", 0, "error: 无法保存玩家语言。"},
        {"messages", 1, "error: 无法保存玩家文案。"},
        {"document", 2, "error: 无法缓存玩家语言。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocaleState state;
        if (c.broken == 0) (*state.locales.lock()).poison();
        if (c.broken == 1) (*state.messages.lock()).poison();
        if (c.broken == 2) (*state.document.lock()).poison();
        EXPECT_EQ(show(accept_catalog(state, good_document())), c.want);
        // Members before the broken one were replaced; the document never was.
        EXPECT_FALSE(current_document(state));
        if (c.broken > 0) {
            EXPECT_EQ(offers_locale(state, "zh"), Result<bool>(true));
        }
    }
}

TEST(PlayerLocale, ChosenCodeAndTextsWithoutFallback) {
    LocaleState state;
    EXPECT_EQ(show(player_locale(state)), "error: 玩家语言尚未设置。");
    EXPECT_EQ(player_text(state, "language"), std::nullopt);

    ASSERT_TRUE(accept_catalog(state, good_document()));
    EXPECT_EQ(player_text(state, "language"), std::nullopt);  // nothing chosen yet
    EXPECT_EQ(store_locale(state, "en"), Result<bool>(true));
    EXPECT_EQ(store_locale(state, "en"), Result<bool>(false));
    EXPECT_EQ(show(player_locale(state)), "ok: en");
    EXPECT_EQ(player_text(state, "language"), "Language");
    EXPECT_EQ(player_text(state, "missing"), std::nullopt);
    EXPECT_EQ(player_locale_tag(state), "en-US");

    // A later catalogue without the chosen code keeps the code, finds no texts.
    ASSERT_TRUE(accept_catalog(state, Json::parse(R"({"locales": {"zh": {"tag": "zh", "direction": "ltr"}},
                                                     "messages": {"zh": {"language": "语言"}}})")));
    EXPECT_EQ(show(player_locale(state)), "ok: en");
    EXPECT_EQ(player_text(state, "language"), std::nullopt);
    EXPECT_EQ(offers_locale(state, "en"), Result<bool>(false));

    (*state.locale.lock()).poison();
    EXPECT_EQ(show(player_locale(state)), "error: 无法读取玩家语言。");
    EXPECT_EQ(player_text(state, "language"), std::nullopt);
}

TEST(CatalogCache, ReadsAnyOneJsonValueOrNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> content;
        std::optional<Json> want;
    };
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"broken", "{\"locales\":", std::nullopt},
        {"trailing text", "{} x", std::nullopt},
        {"a lone number", " 7 \n", Json(7)},
        {"a document", R"({"b":1,"a":2})", Json::parse(R"({"a":2,"b":1})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir root;
        if (c.content) testing::write_file(root.path() / std::string(kCacheFile), *c.content);
        EXPECT_EQ(read_catalog_cache_now(root.path()), c.want);
    }
}

TEST(CatalogCache, ReplacesTheFileWithTheServiceBytes) {
    testing::TempDir root;
    Runtime runtime;
    const std::string bytes = "{ \"messages\" :{}, \"locales\":{\"zh\":[\"zh\",\"ltr\"]} }";
    auto written = testing::run_task(write_catalog_cache(runtime.blocking_executor(), root.path(), bytes));
    EXPECT_EQ(show(written), "ok");
    EXPECT_EQ(testing::read_text(root.path() / std::string(kCacheFile)), bytes);
    auto read = testing::run_task(read_catalog_cache(runtime.blocking_executor(), root.path()));
    ASSERT_TRUE(read);
    EXPECT_TRUE(accept_catalog(*std::make_unique<LocaleState>(), *read));

    // A folder where the file should be cannot be replaced.
    testing::TempDir blocked;
    std::filesystem::create_directories(blocked.path() / std::string(kCacheFile) / "x");
    auto refused = testing::run_task(write_catalog_cache(runtime.blocking_executor(), blocked.path(), bytes));
    EXPECT_EQ(show(refused), "error: 无法更新语言缓存。");
}

}  // namespace
}  // namespace tulv::settings::locale_store

namespace tulv::settings::locale_store {
namespace {

TEST(DevelopmentCatalogue, IsAcceptedWithEveryLocaleItLists) {
    auto document = testing::development_catalogue();
    ASSERT_TRUE(document) << document.error();
    LocaleState state;
    ASSERT_EQ(testing::show(accept_catalog(state, *document)), "ok");
    for (const auto* code : {"zh", "en"}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(store_locale(state, code), Result<bool>(true));
        EXPECT_TRUE(player_text(state, "startupFailed"));
        EXPECT_TRUE(document->at("microphone").contains(code));
    }
    EXPECT_EQ(document->at("defaultLocale"), "zh");
    const auto reply = testing::serve_player_i18n({});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(Json::parse(reply.body), *document);
}

}  // namespace
}  // namespace tulv::settings::locale_store
