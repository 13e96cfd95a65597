#include "dev_service_run.h"
#include "dev_service_updates.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "dev_agent_runtime.h"
#include "dev_service_activity.h"
#include "dev_service_analytics.h"
#include "dev_service_apps.h"
#include "dev_service_characters.h"
#include "dev_service_community.h"
#include "dev_service_creations.h"
#include "dev_service_components.h"
#include "dev_service_diary.h"
#include "dev_service_diary_days.h"
#include "dev_service_diagnostics.h"
#include "dev_service_connections.h"
#include "dev_service_films.h"
#include "dev_service_friends.h"
#include "dev_service_onboarding.h"
#include "dev_service_profile.h"
#include "dev_service_persona.h"
#include "dev_service_sign_in.h"
#include "dev_service_store.h"
#include "dev_service_video.h"

namespace tulv::testing {

std::unique_ptr<DevRun> add_dev_run_endpoints(DevService& service, const DevRunOptions& options) {
    auto accounts = add_account_endpoints(service);
    add_sign_in_endpoints(service);
    auto conversation = add_conversation_endpoints(service);
    // The demonstration turns are the ready player's own: a new account
    // that chooses the same character starts with an empty chat.
    if (options.history > 0 || options.film_cards)
        conversation.seed_for_owner([accounts] { return accounts.account_id(kDevReadyPlayer); },
                                    std::string(kDevReadyCharacter),
                                    {.turns = options.history, .film_cards = options.film_cards});
    add_character_endpoints(service);
    add_community_endpoints(service);
    add_onboarding_endpoints(service);
    add_profile_endpoints(service);
    auto diary = add_diary_endpoints(service);
    // The ready player's diary is its own, given at its first request (and
    // what a folder from before kept for everyone becomes its).
    const DevService* seeded = &service;
    diary.settle_for_owner([accounts] { return accounts.account_id(kDevReadyPlayer); },
                           [seeded](DevDiary& own, const std::string& account) {
                               seed_dev_diary(own, *seeded, account, kDevReadyCharacter);
                           });
    add_creation_endpoints(service);
    add_persona_endpoints(service);
    add_video_endpoints(service);
    std::vector<std::string> warnings;
    // The voice component the program fetches after sign-in: the stand-in
    // signed with the build's development key.
    const auto components = add_component_endpoints(service);
    publish_dev_voice(*components);
    // The built-in agent's runtime, installed when the first "tulv" run
    // comes (POST /dev/computer/run with "agent":"tulv" and a "token"); the
    // archive is served from memory.
    const auto agent_work = std::filesystem::temp_directory_path() / ("tulv-dev-agent-" + std::to_string(::getpid()));
    if (auto published = publish_dev_agent_runtime(*components, agent_work); !published)
        warnings.push_back("no agent runtime: " + published.error());
    std::error_code ignored;
    std::filesystem::remove_all(agent_work, ignored);
    add_apps_endpoints(service);
    add_activity_endpoints(service);
    add_diagnostics_endpoints(service);
    add_analytics_endpoints(service);
    add_film_endpoints(service);
    auto devices = add_device_endpoints(service);
    devices.list_device([accounts] { return accounts.account_id(kDevReadyPlayer); }, std::string(kDevSecondDevice),
                        "Second desk", 3600);
    auto computer = add_computer_endpoints(service);
    auto tasks = add_task_endpoints(service, conversation);
    tasks.adopt_older_for([accounts] { return accounts.account_id(kDevReadyPlayer); });
    // A line makes the account's day with her, when it has none yet; a line
    // with the phrase has her run a command on the player's computer (once
    // computer work is switched on there); any other line hands over what
    // her finished work made, one run a line.
    conversation.answer_said([computer, tasks, diary, calls = std::make_shared<std::atomic<int>>(0)](
                                 const std::string& account, const std::string& character,
                                 const std::string& said) mutable -> std::optional<DevSaidAnswer> {
        diary.note_said(account, character, said);
        if (said.find(kDevComputerPhrase) != std::string::npos) {
            computer.call({{"id", "chat-call-" + std::to_string(++*calls)},
                           {"command", "run"},
                           {"input", {{"command", "uname -a"}}}});
            return DevSaidAnswer{"好，我在你的电脑上看一眼。"};
        }
        if (auto delivery = tasks.hand_over(account, character))
            return DevSaidAnswer{dev_delivery_line((*delivery)["title"].get<std::string>()),
                                 nlohmann::json{{"delivery", std::move(*delivery)}}};
        return std::nullopt;
    });
    DevCompanionOptions companion_options;
    companion_options.video_reply = options.video_replies;
    companion_options.account_of = [accounts](std::string_view token) { return accounts.account_of_token(token); };
    companion_options.before_history = [conversation](const std::string& account) mutable { conversation.settle(account); };
    DevService* owner = &service;
    companion_options.met_at = [owner](const std::string& account, const std::string& character) {
        return dev_met_at(*owner, account, character);
    };
    auto companion = add_companion_endpoints(service, std::move(companion_options));
    auto friend_road = add_dev_friend_road(service, accounts, devices, conversation, companion, options.befriended);
    auto connections = add_connection_endpoints(service);
    auto releases = add_release_endpoints(service);
    if (!options.release_version.empty())
        if (auto published = publish_program_release(*releases, service.url(), options.release_version,
                                                      options.release_program, options.release_urgent);
            !published)
            warnings.push_back("no program release: " + published.error());
    // The program refreshes its route table from here: name this service.
    service.set_route_list(
        nlohmann::json::array({{{"id", "local"}, {"url", service.url()}, {"locales", nlohmann::json::array()}}}));
    return std::unique_ptr<DevRun>(new DevRun{std::move(accounts), std::move(conversation), std::move(devices),
                                              std::move(computer), std::move(companion), std::move(friend_road),
                                              std::move(warnings), std::move(connections), std::move(tasks)});
}

std::string dev_past_first_run(DevService& service, DevRun& run, const std::string& email, const std::string& nickname,
                               std::string_view character) {
    (void)run.accounts.open_session(email);
    const std::string account = run.accounts.account_id(email);
    service.players().change(account, [&](DevPlayer& player) {
        player.profile = {{"nickname", nickname}, {"birthDate", "1998-04-12"}, {"gender", "female"}};
        player.character = std::string(character);
        player.met.try_emplace(std::string(character), service.service_time());
    });
    for (const auto& [handle, known] : run.friend_road.friends->people())
        if (known == account) return handle;
    return dev_handle_of_account(account);
}

}  // namespace tulv::testing
