#include "commands/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "app/command_table.h"
#include "commands/gate.h"
#include "commands/spec.h"
#include "support/test_helpers.h"

namespace tulv::commands {
namespace {

using app::command_table;

// The gate lists exactly as the product defines them; the table's Gate
// column must agree for every row it holds.
const std::set<std::string_view> kUpdateList = {
    "update_view",     "update_retry", "open_website",     "get_player_i18n", "set_player_locale", "get_snapshot",
    "log_client_event", "perf_portrait", "perf_first_frame", "perf_sample",     "perf_hang",
};
const std::set<std::string_view> kSignInList = {
    "login_view",       "retry_restore",     "cancel_restore",   "google_oauth",     "bridge_oauth",
    "cancel_browser_sign_in", "login",       "login_ready",      "login_left",       "email_code_send",
    "email_code_verify", "get_snapshot",     "log_client_event", "perf_portrait",    "perf_first_frame",
    "perf_sample",      "perf_hang",         "get_player_i18n",  "set_player_locale", "character_idle",
    "update_view",      "update_retry",      "open_website",
};

TEST(CommandTable, NamesAreUniqueSnakeCaseAndEachRowRunsOneWay) {
    std::set<std::string_view> seen;
    for (const auto& spec : command_table()) {
        SCOPED_TRACE(spec.name);
        EXPECT_TRUE(seen.insert(spec.name).second) << "duplicate name";
        EXPECT_FALSE(spec.name.empty());
        // Digits may follow a letter ("get_player_i18n").
        EXPECT_TRUE(std::ranges::all_of(
            spec.name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }));
        EXPECT_TRUE(spec.name.front() >= 'a' && spec.name.front() <= 'z');
        EXPECT_EQ(spec.runs == Runs::in_place, spec.run_in_place != nullptr);
        EXPECT_EQ(spec.runs == Runs::task, spec.start_task != nullptr);
        std::set<std::string_view> keys;
        for (const auto& arg : spec.args) EXPECT_TRUE(keys.insert(arg.key).second) << "duplicate key " << arg.key;
    }
    EXPECT_EQ(seen, (std::set<std::string_view>{"get_snapshot", "open_website", "open_discord", "copy_text",
                                                "log_client_event", "get_player_settings",
                                                "save_player_settings", "set_player_locale", "get_player_i18n",
                                                "login_view", "retry_restore", "cancel_restore", "login_ready",
                                                "login_left", "cancel_browser_sign_in", "sign_out", "login",
                                                "email_code_send", "email_code_verify", "google_oauth",
                                                "bridge_oauth",
                                                // The linked accounts'.
                                                "connected_accounts", "connect_account", "cancel_account",
                                                "accounts_returned", "disconnect_account",
                                                // The conversation's block.
                                                "send_message", "pick_reply_option", "reply_said", "chat_history",
                                                "compose_to_her", "chat_with_voice", "talk_about_day",
                                                "take_chat_intent", "save_chat_draft", "set_chat_open",
                                                "reply_playback_started", "reply_playback_finished",
                                                // The diagnostics'.
                                                "track_event",
                                                // The characters'.
                                                "list_characters", "character", "owned_characters", "character_idle",
                                                "ambient_finished", "play_double_click", "play_action",
                                                "release_reply", "select_character", "acquire_reply",
                                                "pet_actions",
                                                // The entrance's.
                                                "entrance_stage", "entrance_ready", "entrance_reveal",
                                                "entrance_folded", "entrance_close", "entrance_held",
                                                "entrance_claim",
                                                // The pet window's.
                                                "save_pet_poster", "set_click_through", "set_pet_focusable",
                                                "pet_hit_shape", "pet_cursor", "drag_pet", "set_scale",
                                                "set_overlay",
                                                // The game progress's.
                                                "game_connect", "game_remembered", "open_game",
                                                "creations",
                                                // The creation studio's.
                                                "creation_step", "creation_idle_offer", "creation_judge",
                                                "creation_update", "creation_finish", "creation_listing",
                                                "creation_sheet", "creation_apply_sheet", "creation_action_options",
                                                "creation_actions", "creation_action_add", "creation_action_edit",
                                                "creation_action_remove", "creation_voice",
                                                "creation_reference_remove", "creation", "creation_save",
                                                "creation_edit", "creation_delete", "creation_idle_remove",
                                                "creation_image", "creation_reference_image", "creation_idle_media",
                                                "creation_action_media", "creation_voice_sample", "creation_organize",
                                                "creation_voice_clone", "creation_reference_add",
                                                "creation_action_upload",
        // The onboarding window's.
                                                "onboarding_view", "questionnaire", "onboarding_fit_window",
                                                "onboarding_save_basics", "onboarding_name_character",
                                                "onboarding_intro", "onboarding_finish", "survey",
                                                "save_questionnaire", "save_persona", "persona", "import_persona_card",
                                                // The profile page's.
                                                "account_names", "save_names", "content_level",
                                                "set_content_level", "character_room", "rename_character",
                                                "voices", "voice_sample",
                                                // The components'.
                                                "install_component", "component_status",
                                                // The program update's.
                                                "update_view", "update_retry", "update_ready", "update_now",
                                                // The installed-apps scan's.
                                                "apps_profile",
                                                // Desktop awareness's.
                                                "activity_day",
                                                // The permission record's.
                                                "permission_status", "permission_request", "permission_fix",
                                                "permission_open_settings", "permission_cards",
                                                "permission_dismiss",
                                                // The voice input's.
                                                "voice_input_config", "voice_microphone_permission",
                                                "start_voice_detection", "voice_activity", "transcribe_voice",
                                                "cancel_voice",
                                                // The film window's.
                                                "show_chat_media", "play_moment", "delete_chat_media",
                                                "close_film",
                                                // The screenshot tool's.
                                                "capture_texts", "capture_ready", "capture_sync",
                                                "capture_remember", "capture_cancel", "capture_to_clipboard",
                                                "capture_to_file", "capture_open_with", "capture_to_pin",
                                                "pin_ready", "pin_drag", "pin_zoom", "pin_close",
                                                // The device list's.
                                                "devices", "remove_device", "nearby_devices", "send_drop",
                                                "retry_drop", "cancel_drop", "pick_drop_files", "open_drop",
                                                "reveal_drop", "notify_drop", "drop_preview",
                                                // The computer work's.
                                                "computer_agents", "computer_work", "set_computer_work",
                                                // The plug-ins'.
                                                "plugins_list", "plugin_save", "plugin_toggle", "plugin_remove",
                                                "plugins_parse", "plugins_add", "plugins_claude_desktop",
                                                // The friend list's.
                                                "friends", "friend_lookup", "friend_request", "friend_answer",
                                                "friend_remove", "friend_block",
                                                // Friend deliveries'.
                                                "send_friend_files", "retry_friend_files",
                                                "cancel_friend_files", "friend_files", "accept_friend_file",
                                                "decline_friend_file",
                                                // The diary's and the memories'.
                                                "calendar", "calendar_days", "delete_day_entry", "erase_day",
                                                "save_diary_image", "memories", "remember", "revise_memory",
                                                "forget_memory",
                                                // The square's.
                                                "community_plaza", "community_profile",
                                                // The task threads' and the run deliveries'.
                                                "tasks_list", "tasks_thread", "tasks_say", "tasks_seen",
                                                "tasks_presented", "tasks_stop", "open_delivery",
                                                // The pages' measurements.
                                                "perf_portrait", "perf_first_frame", "perf_sample", "perf_hang"}));
}

TEST(CommandTable, GateColumnFollowsTheTwoLists) {
    ASSERT_TRUE(std::ranges::includes(kSignInList, kUpdateList));
    for (const auto& spec : command_table()) {
        SCOPED_TRACE(spec.name);
        const Gate want = kUpdateList.contains(spec.name)   ? Gate::update_list
                          : kSignInList.contains(spec.name) ? Gate::sign_in_list
                                                            : Gate::signed_in_only;
        EXPECT_EQ(spec.gate, want);
    }
}

TEST(CommandTable, EveryLabelSetIsOneOfTheGuardLists) {
    const auto as_set = [](window_guards::LabelList list) {
        return std::set<std::string_view>(list.begin(), list.end());
    };
    for (const auto& spec : command_table()) {
        SCOPED_TRACE(spec.name);
        const auto kind = spec.window.kind;
        if (kind != WindowRuleKind::list && kind != WindowRuleKind::labels) continue;
        EXPECT_FALSE(spec.window.refusal.empty());
        const bool known = std::ranges::any_of(window_guards::kLabelLists,
                                               [&](auto list) { return as_set(list) == as_set(spec.window.labels); });
        EXPECT_TRUE(known);
        for (const auto label : spec.window.labels) EXPECT_EQ(label.find('-'), std::string_view::npos);
    }
}

TEST(CommandTable, RowsReadTheirDocumentedArguments) {
    struct Case {
        std::string_view command;
        std::string want;  // key:type, in reading order
        Runs runs = Runs::in_place;
    };
    const Case cases[] = {
        {"get_snapshot", ""},
        {"get_player_settings", ""},
        {"save_player_settings", "settings:object (PlayerSettings)", Runs::task},
        {"set_player_locale", "locale:string"},
        {"log_client_event",
         "module:string (LogModule) level:string (LogLevel) event:string requestId:string or null "
         "data:any JSON value"},
        {"track_event", "name:string params:object"},
        {"permission_dismiss", "kind:string (PermissionKind)"},
        {"voice_activity", "requestId:string samples:array of numbers", Runs::task},
        {"voice_microphone_permission", "requestId:string grant:boolean", Runs::task},
        {"transcribe_voice", "requestId:string audioBase64:string", Runs::task},
        {"onboarding_fit_window",
         "width:unsigned 32-bit integer height:unsigned 32-bit integer rects:array of [left, top, right, bottom]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const CommandSpec* spec = find_command(command_table(), c.command);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->runs, c.runs);
        std::string got;
        for (const auto& arg : spec->args)
            got += (got.empty() ? "" : " ") + std::string(arg.key) + ":" + std::string(arg.type);
        EXPECT_EQ(got, c.want);
    }
}

TEST(CommandTable, ListingShowsEveryColumn) {
    const auto listing = command_listing(command_table());
    EXPECT_NE(listing.find("save_player_settings | task | src/settings | signed in only | "
                           "game: 请在设置窗口修改玩家设置。 | settings: object (PlayerSettings)\n"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("get_snapshot | in place | src/app | during an update too | any window | none\n"),
              std::string::npos)
        << listing;
    EXPECT_EQ(std::ranges::count(listing, '\n'), static_cast<std::ptrdiff_t>(command_table().size()));
}

Result<> answer_nothing(const Call&) { return {}; }

// clang-format off
constexpr CommandSpec kChatRows[] = {
    in_place<&answer_nothing>("send_message", Gate::signed_in_only, any_window()),
    in_place<&answer_nothing>("chat_history", Gate::signed_in_only, any_window()),
};
constexpr CommandSpec kOtherChatRows[] = {in_place<&answer_nothing>("chat_history", Gate::update_list, any_window())};
constexpr CommandSpec kPetRows[] = {in_place<&answer_nothing>("pet_click", Gate::signed_in_only, any_window())};
// clang-format on
std::span<const CommandSpec> chat_rows() { return kChatRows; }
std::span<const CommandSpec> other_chat_rows() { return kOtherChatRows; }
std::span<const CommandSpec> pet_rows() { return kPetRows; }

TEST(CommandTable, JoinsTheOwnersRowsInOrderUnderTheirFolders) {
    const CommandOwner owners[] = {{"src/pet", &pet_rows}, {"src/conversation", &chat_rows}};
    std::string got;
    for (const auto& spec : join_command_rows(owners))
        got += std::string(spec.name) + "@" + std::string(spec.owner) + " ";
    EXPECT_EQ(got, "pet_click@src/pet send_message@src/conversation chat_history@src/conversation ");
    // The program's owners are the folders that hold their rows.
    const auto source = testing::source_tree();
    for (const auto& spec : command_table()) {
        SCOPED_TRACE(spec.name);
        EXPECT_TRUE(std::filesystem::exists(source / spec.owner / "commands.cpp"));
    }
}

TEST(CommandTable, ANameListedTwiceIsRefusedWithItsOwners) {
    using tulv::testing::show;
    EXPECT_EQ(show(check_unique_names(command_table())), "ok");
    struct Case {
        std::string name;
        std::vector<CommandOwner> owners;
        std::string want;
    };
    const Case cases[] = {
        {"every name once", {{"src/pet", &pet_rows}, {"src/conversation", &chat_rows}}, "ok"},
        {"two owners", {{"src/conversation", &chat_rows}, {"src/pet", &pet_rows}, {"src/chat", &other_chat_rows}},
         "error: The command table lists chat_history twice (src/conversation and src/chat)."},
        {"one owner", {{"src/chat", &chat_rows}, {"src/chat", &other_chat_rows}},
         "error: The command table lists chat_history twice (both in src/chat)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(check_unique_names(join_command_rows(c.owners))), c.want);
    }
    // Rows that no owner joined.
    const CommandSpec loose[] = {kChatRows[1], kOtherChatRows[0]};
    EXPECT_EQ(show(check_unique_names(loose)), "error: The command table lists chat_history twice.");
}

// The two facts of one case; counts how often the sign-in was asked.
class CountedGate final : public GateFacts {
public:
    CountedGate(bool updating, bool signed_in) : m_updating(updating), m_signed_in(signed_in) {}
    bool update_installing() const override { return m_updating; }
    bool is_signed_in() const override {
        ++sign_in_asked;
        return m_signed_in;
    }
    mutable int sign_in_asked = 0;

private:
    bool m_updating;
    bool m_signed_in;
};

TEST(InvokeGate, AdmitsByTheTwoFacts) {
    struct Case {
        bool updating;
        bool signed_in;
        std::string_view command;
        std::string want;  // "admit" or the refusal
    };
    const std::string updating = "正在更新 Tulv，请稍候。";
    const std::string sign_in = "请先登录后再使用 Tulv。";
    const Case cases[] = {
        // The update test comes first, whoever is signed in.
        {true, false, "get_snapshot", "admit"},
        {true, true, "get_snapshot", "admit"},
        {true, true, "log_client_event", "admit"},
        {true, true, "set_player_locale", "admit"},
        {true, true, "save_player_settings", updating},
        {true, true, "get_player_settings", updating},
        {true, true, "send_message", updating},
        {true, false, "login_view", updating},
        {true, true, "no_such_command", updating},
        // Before sign-in: the sign-in list only; unknown names get the
        // sign-in text, not "not found".
        {false, false, "get_snapshot", "admit"},
        {false, false, "set_player_locale", "admit"},
        {false, false, "log_client_event", "admit"},
        {false, false, "get_player_settings", sign_in},
        {false, false, "save_player_settings", sign_in},
        {false, false, "send_message", sign_in},
        {false, false, "no_such_command", sign_in},
        {false, false, "Get_snapshot", sign_in},
        {false, false, "get_snapshot ", sign_in},
        // Signed in: every name passes, unknown ones included.
        {false, true, "save_player_settings", "admit"},
        {false, true, "no_such_command", "admit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.updating ? " updating" : "") + (c.signed_in ? " signed in" : ""));
        CountedGate facts(c.updating, c.signed_in);
        auto refusal = gate_refusal(command_table(), c.command, &facts);
        EXPECT_EQ(refusal ? std::string(*refusal) : "admit", c.want);
        EXPECT_EQ(facts.sign_in_asked, c.updating ? 0 : 1);
    }
}

TEST(InvokeGate, UnwiredFactsMeanNoUpdateAndSignedOut) {
    EXPECT_FALSE(gate_refusal(command_table(), "get_snapshot", nullptr).has_value());
    EXPECT_EQ(gate_refusal(command_table(), "get_player_settings", nullptr), kSignInRefusal);
}

TEST(InvokeGate, RefusalTextsAre32Bytes) {
    EXPECT_EQ(kUpdatingRefusal.size(), 32u);
    EXPECT_EQ(kSignInRefusal.size(), 32u);
}

}  // namespace
}  // namespace tulv::commands
