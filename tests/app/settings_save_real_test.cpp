// A settings save in the real program whose file cannot be written, sent
// from the game window's page as the settings view sends it (through
// WebKit's inspector, page_inspector.h): the page is answered with the
// failure, and the record and the file stay as they were; once the file can
// be written, the same save goes through.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/identity.h"
#include "support/page_inspector.h"
#include "support/pet_stage.h"
#include "support/poll.h"
#include "support/test_helpers.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

struct SaveStage : PetStage {
    std::optional<PageInspector> inspector;
};

SaveStage& save_stage() {
    static SaveStage s;
    static const bool started = [] { return s.start([] { return inspect_without_sound(s.inspector); }); }();
    (void)started;
    return s;
}

// The command's answer as the view shows it, or "error: " and its refusal.
std::string answer_in(std::string_view view, std::string_view command, const json& args = json::object()) {
    const auto answer = save_stage().inspector->evaluate(view, invoke_script(command, args));
    return answer ? answer->dump() : "error: " + answer.error();
}

bool view_loaded(std::string_view view) {
    auto& s = save_stage();
    return wait_until([&] { return s.inspector->value_or_failure(view, "document.readyState") == "complete"; }, 90s);
}

// A record as answered, without the time of the last software scan, which
// the scan of the running program records whenever it uploads.
std::string record_of(const std::string& answer) {
    if (answer.starts_with("error")) return answer;
    json record = json::parse(answer);
    record.erase("appsScannedAt");
    return record.dump();
}

std::optional<std::string> file_text(const fs::path& path) {
    if (!fs::is_regular_file(path)) return std::nullopt;
    return read_text(path);
}

TEST(SettingsSaveReal, AFileThatCannotBeWrittenIsAnsweredAndChangesNothing) {
    auto& s = save_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_TRUE(view_loaded("pet")) << s.program->events();
    const std::string opened = answer_in("pet", "open_game", {{"page", "settings"}});
    ASSERT_FALSE(opened.starts_with("error")) << opened;
    ASSERT_TRUE(view_loaded("game")) << s.program->events();

    // The start has applied its launch-at-login value (a program run from a
    // plain folder, as here, writes no entry for it).
    ASSERT_TRUE(s.program->wait_logged("app", "start_up_files_applied", 120s)) << s.program->events();
    const std::string read = answer_in("game", "get_player_settings");
    ASSERT_FALSE(read.starts_with("error")) << read;
    const json before = json::parse(read);
    const fs::path file = s.program->data_root() / "work/app/player-settings.json";
    const fs::path entry =
        s.program->home() / ".config/autostart" / (std::string(identity::kAppIdentifier) + ".desktop");
    const auto file_before = file_text(file);
    const bool entry_before = fs::exists(entry);

    json changed = before;
    changed["volume"] = before.at("volume") == 30 ? 40 : 30;
    changed["launchAtStartup"] = !before.at("launchAtStartup").get<bool>();

    // A folder where the file goes: the write cannot replace it.
    if (file_before) fs::rename(file, file.string() + ".kept");
    fs::create_directories(file / "in-the-way");
    const std::string refused = answer_in("game", "save_player_settings", {{"settings", changed}});
    EXPECT_TRUE(refused.ends_with(R"({"error":"无法保存玩家设置。"})")) << refused;
    EXPECT_EQ(record_of(answer_in("game", "get_player_settings")), record_of(before.dump()));
    EXPECT_EQ(fs::exists(entry), entry_before);

    fs::remove_all(file);
    if (file_before) fs::rename(file.string() + ".kept", file);
    EXPECT_EQ(file_text(file), file_before);

    EXPECT_EQ(record_of(answer_in("game", "save_player_settings", {{"settings", changed}})),
              record_of(changed.dump()));
    EXPECT_EQ(record_of(answer_in("game", "get_player_settings")), record_of(changed.dump()));
    const auto written = file_text(file);
    ASSERT_TRUE(written);
    EXPECT_EQ(json::parse(*written).at("volume"), changed["volume"]);
}

}  // namespace
}  // namespace tulv::testing
