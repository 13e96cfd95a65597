#include "characters/manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

namespace tulv::characters::manifest {
namespace {

using nlohmann::json;

constexpr std::string_view kId = "0190a5b2c3d47abca123456789abcdef";

json media(std::string_view id) { return {{"id", id}, {"url", "https://cdn.example/" + std::string(id)}}; }

json manifest_json() {
    return {{"characterId", kId},
            {"revision", 3},
            {"framings", {{{"id", "near"}, {"hub", media("h")}, {"idles", {{{"motion", "sway"}, {"pose", "sit"}, {"video", media("v")}}}}}}},
            {"actions", {{{"id", "wave"}, {"label", "挥手"}, {"media", media("a")}}}},
            {"reactions", {{"double_click", {{{"id", "r"}, {"media", media("m")}}}}}}};
}

// "ok", "ok <what the case looks at>", or "malformed".
template <class T>
std::string outcome(const Result<T>& read, const std::function<std::string(const T&)>& look) {
    if (!read) return "malformed";
    const std::string seen = look ? look(*read) : "";
    return seen.empty() ? "ok" : "ok " + seen;
}

TEST(ReadManifest, ReadsTheAnswerOrCallsItMalformed) {
    const auto edit = [](const std::function<void(json&)>& change) {
        json m = manifest_json();
        change(m);
        return m.dump();
    };
    const auto idle = [](const Manifest& m) {
        const auto& i = m.framings.at(0).idles.at(0);
        return (i.motion ? *i.motion : std::string("none")) + "/" + i.pose;
    };
    const auto reactions = [](const Manifest& m) {
        std::string out;
        for (const auto& [name, clips] : m.reactions) out += name + ":" + clips.at(0).id + " ";
        return out.empty() ? std::string("none") : out;
    };
    const auto revision = [](const Manifest& m) { return std::to_string(m.revision); };
    const std::string head = R"({"characterId":"c","revision":1,"framings":[],"actions":[])";
    struct Case { std::string name; std::string text; std::function<std::string(const Manifest&)> look; std::string want; };
    const Case cases[] = {
        {"whole", manifest_json().dump(), idle, "ok sway/sit"},
        {"no reactions", edit([](json& m) { m.erase("reactions"); }), reactions, "ok none"},
        {"no pose, motion null", edit([](json& m) { auto& i = m["framings"][0]["idles"][0]; i.erase("pose"); i["motion"] = nullptr; }), idle, "ok none/"},
        {"no motion", edit([](json& m) { m["framings"][0]["idles"][0].erase("motion"); }), idle, "ok none/sit"},
        {"pose null", edit([](json& m) { m["framings"][0]["idles"][0]["pose"] = nullptr; }), nullptr, "malformed"},
        {"no characterId", edit([](json& m) { m.erase("characterId"); }), nullptr, "malformed"},
        {"no actions", edit([](json& m) { m.erase("actions"); }), nullptr, "malformed"},
        {"revision at the top of 64 bits", edit([](json& m) { m["revision"] = 18446744073709551615u; }), revision, "ok 18446744073709551615"},
        {"revision minus one", edit([](json& m) { m["revision"] = -1; }), nullptr, "malformed"},
        {"revision one and a half", edit([](json& m) { m["revision"] = 1.5; }), nullptr, "malformed"},
        {"revision as text", edit([](json& m) { m["revision"] = "3"; }), nullptr, "malformed"},
        {"revision with an exponent", head.substr(0, head.find("1,")) + R"(1e0,"framings":[],"actions":[]})", nullptr, "malformed"},
        {"unknown keys at every depth", edit([](json& m) { m["x"] = {1}; m["framings"][0]["y"] = nullptr; m["framings"][0]["hub"]["z"] = json::object(); }), nullptr, "ok"},
        {"empty and repeated ids", edit([](json& m) { m["framings"].push_back(m["framings"][0]); m["actions"][0]["id"] = ""; }), nullptr, "ok"},
        {"empty lists", head + "}", nullptr, "ok"},
        {"two ids in one media", R"({"characterId":"c","revision":1,"framings":[],"actions":[{"id":"a","label":"l","media":{"id":"1","id":"2","url":"u"}}]})", nullptr, "malformed"},
        {"a trigger twice keeps the later", head + R"(,"reactions":{"tap":[{"id":"first","media":{"id":"1","url":"u"}}],"tap":[{"id":"later","media":{"id":"1","url":"u"}}]}})", reactions, "ok tap:later "},
        {"text after the value", head + "} x", nullptr, "malformed"},
        {"an array at the top", "[]", nullptr, "malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome<Manifest>(read_manifest(c.text), c.look), c.want);
    }
}

TEST(ReadPlayerConfig, ReadsTheAnswerOrCallsItMalformed) {
    const auto look = [](const PlayerConfig& c) {
        std::string out = std::to_string(c.replyLinger.seconds) + "+" + std::to_string(c.replyLinger.msPerCharacter);
        for (const auto& [name, seconds] : c.reactionCooldown) out += " " + name + "=" + json(seconds).dump();
        for (const auto& [name, on] : c.reactionEffects) out += " " + name + (on ? "!" : "-");
        return out;
    };
    const std::string linger = R"("replyLinger":{"seconds":4,"msPerCharacter":80})";
    struct Case { std::string name; std::string text; std::string want; };
    const Case cases[] = {
        {"linger only, other keys skipped", "{" + linger + R"(,"voice":{"min":1}})", "ok 4+80"},
        {"no linger", R"({"reactionCooldown":{}})", "malformed"},
        {"cooldown integer becomes seconds", "{" + linger + R"(,"reactionCooldown":{"double_click":2}})", "ok 4+80 double_click=2.0"},
        {"cooldown as text", "{" + linger + R"(,"reactionCooldown":{"double_click":"2"}})", "malformed"},
        {"effect as a number", "{" + linger + R"(,"reactionEffects":{"tap":1}})", "malformed"},
        {"repeated names keep the later", "{" + linger + R"(,"reactionCooldown":{"a":1.5,"a":3},"reactionEffects":{"t":true,"t":false}})", "ok 4+80 a=3.0 t-"},
        {"seconds at the top of 32 bits", R"({"replyLinger":{"seconds":4294967295,"msPerCharacter":0}})", "ok 4294967295+0"},
        {"seconds past 32 bits", R"({"replyLinger":{"seconds":4294967296,"msPerCharacter":0}})", "malformed"},
        {"msPerCharacter negative", R"({"replyLinger":{"seconds":1,"msPerCharacter":-1}})", "malformed"},
        {"linger twice", "{" + linger + "," + linger + "}", "malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome<PlayerConfig>(read_player_config(c.text), look), c.want);
    }
}

TEST(WriteManifest, ReadsBackEqualInFieldOrder) {
    json m = manifest_json();
    m["framings"][0]["idles"].push_back({{"video", media("w")}});
    m["reactions"]["a_first"] = json::array();
    const Manifest read = read_manifest(m.dump()).value();
    const std::string written = write_manifest(read);
    EXPECT_EQ(read_manifest(written).value(), read);
    EXPECT_TRUE(written.starts_with(R"({"characterId":")" + std::string(kId) + R"(","revision":3,"framings":[{"id":"near","hub":)"));
    EXPECT_NE(written.find(R"({"motion":null,"pose":"","video":{"id":"w")"), std::string::npos);
    EXPECT_LT(written.find("a_first"), written.find("double_click"));
    EXPECT_EQ(write_reply_linger({4, 80}), R"({"seconds":4,"msPerCharacter":80})");
}

TEST(AcceptAnswers, ChecksManifestThenConfigThenCharacter) {
    const std::string manifest = manifest_json().dump();
    const std::string config = R"({"replyLinger":{"seconds":1,"msPerCharacter":2}})";
    const auto show = [](const Result<CharacterMedia>& r) { return r ? std::string("ok") : r.error(); };
    EXPECT_EQ(show(accept_answers(manifest, config, kId)), "ok");
    EXPECT_EQ(show(accept_answers("{}", "{}", kId)), kManifestMalformed);
    EXPECT_EQ(show(accept_answers(manifest, "{}", "other")), kConfigMalformed);
    std::string upper(kId);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(show(accept_answers(manifest, config, upper)), kOtherCharacter);
}

}  // namespace
}  // namespace tulv::characters::manifest
