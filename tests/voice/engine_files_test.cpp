#include "voice/engine_files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dev_service_components.h"
#include "support/test_helpers.h"

namespace tulv::voice {
namespace {

namespace fs = std::filesystem;
using testing::show;

std::string show_receipt(const Result<Receipt>& receipt) {
    if (!receipt) return "error: " + receipt.error();
    std::string out = receipt->version + ":";
    for (const auto& [name, digest] : receipt->files) out += " " + name + "=" + digest;
    return out;
}

TEST(EngineReceipt, ReadsBothFormsOrRefuses) {
    struct Case {
        std::string_view text;
        std::string want;
    };
    const Case cases[] = {
        {R"({"version":"1","files":{"a":"x"},"other":3})", "1: a=x"},
        {R"(["1",{"a":"x","b":"y"}])", "1: a=x b=y"},
        {R"({"version":"1","files":{"a":"x","a":"z"}})", "1: a=z"},
        {R"({"version":"1","version":"2","files":{}})", "error: 语音引擎清单损坏。"},
        {R"({"version":"1","files":{},"files":{}})", "error: 语音引擎清单损坏。"},
        {R"({"version":"1"})", "error: 语音引擎清单损坏。"},
        {R"({"version":1,"files":{}})", "error: 语音引擎清单损坏。"},
        {R"({"version":"1","files":{"a":7}})", "error: 语音引擎清单损坏。"},
        {R"({"version":"1","files":{}} x)", "error: 语音引擎清单损坏。"},
        {R"(["1"])", "error: 语音引擎清单损坏。"},
        {"not json", "error: 语音引擎清单损坏。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(show_receipt(read_receipt(c.text)), c.want);
    }
}

Receipt complete_receipt() {
    Receipt receipt{"dev-1", {}};
    for (const auto name : kEngineFiles.all()) receipt.files[std::string(name)] = "d";
    return receipt;
}

TEST(EngineReceipt, NamesEveryEngineFileAndOnlyPlainNames) {
    struct Case {
        std::string_view label;
        void (*change)(Receipt&);
        std::string want;
    };
    const Case cases[] = {
        {"complete", [](Receipt&) {}, "ok"},
        {"blank version", [](Receipt& r) { r.version = " \t "; }, "error: 语音引擎或模型文件不完整，请重试。"},
        {"no cpu back end", [](Receipt& r) { r.files.erase("libggml-cpu.so"); },
         "error: 语音引擎或模型文件不完整，请重试。"},
        {"upper-case name",
         [](Receipt& r) {
             r.files.erase("libggml-cpu.so");
             r.files["LIBGGML-CPU.SO"] = "d";
         },
         "error: 语音引擎或模型文件不完整，请重试。"},
        {"backslash", [](Receipt& r) { r.files["sub\\x.bin"] = "d"; }, "error: 语音引擎清单无效。"},
        {"slash", [](Receipt& r) { r.files["sub/x.bin"] = "d"; }, "error: 语音引擎清单无效。"},
        {"colon", [](Receipt& r) { r.files["c:x"] = "d"; }, "error: 语音引擎清单无效。"},
        {"parent", [](Receipt& r) { r.files[".."] = "d"; }, "error: 语音引擎清单无效。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto receipt = complete_receipt();
        c.change(receipt);
        const auto list = files_to_verify(receipt);
        EXPECT_EQ(list ? std::string("ok") : "error: " + list.error(), c.want);
    }
}

// A copy of the development engine, with its receipt rewritten by `change`.
class EngineFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(TULV_VOICE_ENGINE_TREE, dir.path() / "engine", fs::copy_options::recursive);
        receipt = nlohmann::json::parse(testing::read_text(folder() / "runtime.json"));
    }
    fs::path folder() const { return dir.path() / "engine"; }
    void write_receipt() const { testing::write_file(folder() / "runtime.json", receipt.dump()); }

    testing::TempDir dir;
    nlohmann::json receipt;
};

TEST_F(EngineFolder, TheDevelopmentEngineVerifies) { EXPECT_EQ(show(verify_engine_folder(folder())), "ok"); }

TEST_F(EngineFolder, ReportsTheFirstFaultyFileByName) {
    struct Case {
        std::string_view label;
        void (*change)(const fs::path& folder, nlohmann::json& receipt);
        std::string want;
    };
    const Case cases[] = {
        {"no receipt", [](const fs::path& f, nlohmann::json&) { fs::remove(f / "runtime.json"); },
         "error: 语音引擎文件缺失，请重新下载语音引擎。"},
        {"upper-case digest",
         [](const fs::path&, nlohmann::json& r) {
             auto digest = r["files"]["libwhisper.so"].get<std::string>();
             for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             r["files"]["libwhisper.so"] = digest;
         },
         "error: 语音运行文件校验失败：libwhisper.so"},
        {"a link in the library's place",
         [](const fs::path& f, nlohmann::json&) {
             fs::rename(f / "libggml.so", f / "elsewhere.so");
             fs::create_symlink(f / "elsewhere.so", f / "libggml.so");
         },
         "error: 语音运行文件缺失：libggml.so"},
        {"two faulty files, the first by name",
         [](const fs::path& f, nlohmann::json&) {
             testing::write_file(f / "whisper-cli", "changed");
             testing::write_file(f / "ggml-base-q5_1.bin", "changed");
         },
         "error: 语音运行文件校验失败：ggml-base-q5_1.bin"},
        {"a listed file missing", [](const fs::path& f, nlohmann::json&) { fs::remove(f / "libggml-cpu.so"); },
         "error: 语音运行文件缺失：libggml-cpu.so"},
        {"an empty extra file listed",
         [](const fs::path& f, nlohmann::json& r) {
             testing::write_file(f / "extra.bin", "");
             r["files"]["extra.bin"] = testing::sha256_hex_of("");
         },
         "ok"},
        {"an unlisted file", [](const fs::path& f, nlohmann::json&) { testing::write_file(f / "notes.txt", "x"); },
         "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(folder());
        SetUp();
        c.change(folder(), receipt);
        if (fs::exists(folder() / "runtime.json")) write_receipt();
        EXPECT_EQ(show(verify_engine_folder(folder())), c.want);
    }
}

}  // namespace
}  // namespace tulv::voice
