#include "components/manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>


namespace tulv::components {
namespace {


const std::string kDigest(64, 'a');

nlohmann::json entry(std::string url = "https://cdn.example/voice.zip", std::string sha256 = kDigest,
                     nlohmann::json size = 1000) {
    return {{"version", "1.4.2"}, {"url", url}, {"sha256", sha256}, {"size", size}, {"signature", "sig"}};
}

std::string shown(const Result<ComponentSpec>& spec) {
    if (!spec) return "error: " + spec.error();
    return "ok: " + spec->version + " " + spec->url + " " + std::to_string(spec->size) +
           (spec->signature ? " signed" : " unsigned");
}

TEST(ComponentManifest, ReadsTheEntryOrRefusesWithItsSentence) {
    struct Case {
        std::string name;
        std::string body;
        ComponentKind kind;
        std::string want;
    };
    const auto body = [](nlohmann::json voice) { return nlohmann::json{{"voice", voice}}.dump(); };
    const Case cases[] = {
        {"published", body(entry()), ComponentKind::voice, "ok: 1.4.2 https://cdn.example/voice.zip 1000 signed"},
        {"array form", body({"1.4.2", "https://cdn.example/voice.zip", kDigest, 1000, "sig"}), ComponentKind::voice,
         "ok: 1.4.2 https://cdn.example/voice.zip 1000 signed"},
        {"no signature", body({"1.4.2", "https://cdn.example/voice.zip", kDigest, 1000}), ComponentKind::voice,
         "ok: 1.4.2 https://cdn.example/voice.zip 1000 unsigned"},
        {"loopback http", body(entry("http://127.0.0.1:9/voice.zip")), ComponentKind::voice,
         "ok: 1.4.2 http://127.0.0.1:9/voice.zip 1000 signed"},
        {"largest size", body(entry("https://cdn.example/v.zip", kDigest, 536870912)), ComponentKind::voice,
         "ok: 1.4.2 https://cdn.example/v.zip 536870912 signed"},
        {"upper-case digest", body(entry("https://cdn.example/v.zip", std::string(64, 'A'))), ComponentKind::voice,
         "error: 组件清单校验失败。"},
        {"63 digits", body(entry("https://cdn.example/v.zip", std::string(63, 'a'))), ComponentKind::voice,
         "error: 组件清单校验失败。"},
        {"HTTPS in capitals", body(entry("HTTPS://cdn.example/v.zip")), ComponentKind::voice,
         "error: 组件清单校验失败。"},
        {"plain http outside", body(entry("http://cdn.example/v.zip")), ComponentKind::voice,
         "error: 组件清单校验失败。"},
        {"size 0", body(entry("https://cdn.example/v.zip", kDigest, 0)), ComponentKind::voice,
         "error: 组件清单校验失败。"},
        {"512 MiB and one", body(entry("https://cdn.example/v.zip", kDigest, 536870913)), ComponentKind::voice,
         "error: 组件清单校验失败。"},
        {"size as text", body(entry("https://cdn.example/v.zip", kDigest, "1000")), ComponentKind::voice,
         "error: 组件清单格式无效。"},
        {"size below zero", body(entry("https://cdn.example/v.zip", kDigest, -1)), ComponentKind::voice,
         "error: 组件清单格式无效。"},
        {"signature null", body({"1.4.2", "https://cdn.example/voice.zip", kDigest, 1000, nullptr}),
         ComponentKind::voice, "ok: 1.4.2 https://cdn.example/voice.zip 1000 unsigned"},
        {"signature a number", body({"1.4.2", "https://cdn.example/voice.zip", kDigest, 1000, 7}),
         ComponentKind::voice, "error: 组件清单格式无效。"},
        {"array of three", body({"1.4.2", "https://cdn.example/voice.zip", kDigest}), ComponentKind::voice,
         "error: 组件清单格式无效。"},
        {"array of six", body({"1.4.2", "https://cdn.example/voice.zip", kDigest, 1000, "sig", 1}),
         ComponentKind::voice, "error: 组件清单格式无效。"},
        {"url missing", nlohmann::json{{"voice", {{"version", "1"}, {"sha256", kDigest}, {"size", 1}}}}.dump(),
         ComponentKind::voice, "error: 组件清单格式无效。"},
        {"kind not published", body(entry()), ComponentKind::vuravirode, "error: 服务端未发布 vuravirode 组件。"},
        {"kind null", R"({"voice":null,"vuravirode":null})", ComponentKind::voice, "error: 服务端未发布 voice 组件。"},
        {"a key twice", R"({"voice":null,"voice":null})", ComponentKind::voice, "error: 组件清单格式无效。"},
        {"a field twice",
         R"({"voice":{"version":"1","version":"2","url":"https://a/b","sha256":")" + kDigest + R"(","size":1}})",
         ComponentKind::voice, "error: 组件清单格式无效。"},
        {"the other entry broken", nlohmann::json{{"voice", entry()}, {"vuravirode", {{"version", 1}}}}.dump(),
         ComponentKind::voice, "error: 组件清单格式无效。"},
        {"text after the object", body(entry()) + " {}", ComponentKind::voice, "error: 组件清单格式无效。"},
        {"not an object", "[]", ComponentKind::voice, "error: 组件清单格式无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(manifest_entry(c.body, c.kind)), c.want);
    }
}

TEST(ComponentManifest, AddressDropsTrailingSlashes) {
    EXPECT_EQ(manifest_url("https://api.example//"), "https://api.example/api/desktop/components/linux-x86_64");
}

}  // namespace
}  // namespace tulv::components
