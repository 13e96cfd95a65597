// Alice drops a file on her friend Bob in the real program's pet window:
// the program is Alice (on a desktop of the test's own, pet_stage.h, signed
// in to the development service, where she and Bob are friends), Bob's
// computer an application in this process with his real LAN server on
// 127.0.0.1. A GTK drag source and xdotool make a real XDND drag over her
// (pet_file_drag.h), onto Bob's friend target; her card follows the
// delivery to its end, her character takes a turn about it, Bob's pet is
// told of the offer after his character's next turn, and his accept lands
// the file in his Downloads: straight from his device when the file came
// over the LAN, from the service's storage when his computer was off. The
// pages are read through WebKit's inspector.
//
// Bob signs in with the token the service does not know: his account is the
// service's account "", whose handle is Bob's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/config.h"
#include "account/device.h"
#include "base/ids.h"
#include "conversation/conversation.h"
#include "support/dev_service_devices.h"
#include "support/dev_service_friend_files.h"
#include "support/dev_service_friends.h"
#include "support/lan_apps.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_file_drag.h"
#include "support/pet_stage.h"
#include "support/signed_in_app.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

constexpr std::string_view kAlice = "ALICE1";
constexpr std::string_view kBob = "BOB1";
constexpr std::string_view kBobCharacter = kSignedInCharacter;

struct FriendStage : PetStage {
    std::optional<PageInspector> inspector;
    std::optional<DevDevices> devices;
    std::optional<DevFriends> people;
    std::optional<DevFriendFiles> deliveries;
};

// Made at the first case, ended at the process's exit.
FriendStage& friend_stage() {
    static FriendStage s;
    static const bool started = [] {
        const bool up = s.start([] {
            ::setenv("TULV_LAN_BIND", "127.0.0.1", 1);
            auto& service = s.program->service();
            s.devices = add_device_endpoints(service);
            s.people = add_friend_endpoints(service);
            s.deliveries = add_friend_file_endpoints(service, *s.people);
            return inspect_without_sound(s.inspector);
        });
        if (!up) return false;
        // Her account exists once she signed in.
        s.people->add_person(s.program->player(), std::string(kAlice), "Alice");
        s.people->add_person("", std::string(kBob), "Bob");
        s.people->befriend(kAlice, kBob, 1700000000);
        // A said receipt of Bob's character names the deliveries ready for him.
        DevConversation told = s.program->conversation();
        told.tell_friend_files([](const std::string&, const std::string& character) {
            return character == kBobCharacter ? s.deliveries->take_untold(kBob) : json::array();
        });
        return true;
    }();
    (void)started;
    return s;
}

json wait_in_friend_pet(const std::string& body) { return wait_in_page(*friend_stage().inspector, "pet", body); }

// Bob's computer: his program on a folder of its own, with his Downloads,
// signed in, his LAN server up and listed at the service by his beat.
struct BobsComputer {
    TempDir root, config, downloads;
    std::unique_ptr<InProcessApp> program;

    ~BobsComputer() {
        if (program) turn_off();
        leave_lan_environment();
    }

    // The service then offers his device to Alice as his last beat listed it.
    void turn_on(FriendStage& s) {
        enter_lan_environment(config.path(), downloads.path());
        route_to_dev_service(root.path(), s.program->service());
        program = std::make_unique<InProcessApp>(root.path(), std::make_unique<LoopShell>(), give_lan_and_media_clients);
        const auto signed_in = sign_in_with_real_clients(*program, root.path(), s.program->service());
        ASSERT_TRUE(signed_in) << signed_in.error();
        start_lan_device(*program);
        const auto id = account::device::device_id(root.path()).value();
        ASSERT_TRUE(program->pump([&] { return s.devices->beats().contains(id); }, 90s)) << s.program->events();
        const auto beat = json::parse(s.devices->beats().at(id));
        s.deliveries->set_devices(std::string(kBob), json::array({{{"id", id},
                                                                   {"name", "Bob's desk"},
                                                                   {"platform", "linux"},
                                                                   {"addresses", json::array({"127.0.0.1"})},
                                                                   {"port", beat["port"]},
                                                                   {"fingerprint", beat["fingerprint"]}}}));
    }

    // His server and the service context of his sign-in end with his program.
    void turn_off() {
        program->stop();
        program.reset();
    }

    // The delivery of `name` his windows list as offered to him.
    json offered(const std::string& name) {
        const auto answer = program->invoke("pet", "friend_files", json::object());
        EXPECT_TRUE(answer.starts_with("ok ")) << answer;
        if (!answer.starts_with("ok ")) return nullptr;
        const auto list = json::parse(answer.substr(3));
        for (const auto& item : list["incoming"])
            if (item["files"].size() == 1 && item["files"][0]["name"] == name) return item;
        return nullptr;
    }

    // His character said a turn: its receipt names what was delivered to
    // him, and his pet is told of it. The ids told.
    json told_after_a_turn() {
        auto& app = *program->app;
        app.conversation().presented().spawn_turn_presented(program->runtime.executor(), new_uuid_v7_hex(),
                                                            std::string(kBobCharacter));
        json ids;
        program->pump(
            [&] {
                const auto told = emitted(*program, "friend-files-told");
                if (!told.empty()) ids = told.back()["ids"];
                return !told.empty();
            },
            60s);
        return ids;
    }
};

// Her page keeps how each delivery card of the file `files` was drawn
// whenever its state or route changed, by card id. The card of a case
// before may still be on her page: it is not this case's.
void watch_delivery_cards(const std::string& files) {
    const auto watching = friend_stage().inspector->evaluate("pet", "((files) => {" R"(
        window.__cardWatch?.disconnect();
        window.__cards = {};
        window.__cardWatch = new MutationObserver(() => {
          for (const c of document.querySelectorAll('.ho:not(.is-incoming)')) {
            if (c.querySelector('.ho-files').textContent !== files) continue;
            const via = c.querySelector('.ho-via');
            const now = {state: c.dataset.state, via: via.hidden ? null : via.textContent,
                         route: via.dataset.via ?? null, files: c.querySelector('.ho-files').textContent,
                         steps: [...c.querySelectorAll('.ho-step')].map((s) => s.dataset.state)};
            const seen = (window.__cards[c.dataset.id] ??= Object.assign([], {since: performance.now()}));
            const last = seen.at(-1);
            if (!last || last.state !== now.state || last.via !== now.via) seen.push(now);
          }
        });
        window.__cardWatch.observe(document.body, {subtree: true, childList: true, attributes: true, characterData: true});
        return true;
      })()" + json(files).dump() + ")");
    ASSERT_TRUE(watching && *watching == true) << (watching ? watching->dump() : watching.error());
}

// Every card drawing kept so far and her drop dock as it stands, for a
// failure's message.
std::string cards_drawn() {
    const auto seen = friend_stage().inspector->evaluate(
        "pet", "JSON.stringify({cards: window.__cards ?? null,"
               " dock: document.querySelector('.drop-dock')?.outerHTML.slice(0, 3000)})");
    std::string asked;
    for (const auto& request : friend_stage().program->service().requests())
        if (request.target.find("/friends/") != std::string::npos) asked += request.method + " " + request.target + "\n";
    return "\ncards and dock: " + (seen ? seen->dump() : seen.error()) + "\nfriend requests:\n" + asked;
}

// The drawings of the one card that reached an end.
json finished_card() {
    return wait_in_friend_pet(
        "const ended = Object.values(window.__cards).filter((seen) =>"
        " ['delivered', 'failed', 'cancelled'].includes(seen.at(-1).state));"
        "return ended.length === 1 && Object.keys(window.__cards).length === 1 ? ended[0] : null;");
}

// Drags `file` from another program onto Bob's friend target on her pet
// (in `window`) and drops it there. `shot` names the picture of her pet with
// the target under the pointer.
void drop_on_bob(FriendStage& s, const Box& window, const std::string& file, const std::string& shot) {
    std::optional<std::pair<int, int>> her;
    ASSERT_TRUE(wait_until([&] { return (her = her_middle(s.desktop, window)).has_value(); }, 30s));
    const auto pet = s.desktop.window(shell::config::kPetWindowTitle);
    ASSERT_TRUE(pet);

    PetFileDrag drag({file});
    ASSERT_TRUE(drag.begin());
    ASSERT_TRUE(drag.come_over(s.desktop, pet->first, window, her->first, her->second));
    // Bob's target, in from the left: the middle of it on the screen.
    const std::string target = "document.querySelector('.drop-friend[data-friend=\"" + std::string(kBob) + "\"]')";
    const json middle = wait_in_friend_pet(
        "const t = " + target + "; if (!t || t.closest('[hidden]') || document.querySelector('.drop-layer').hidden)"
        " return null; if (t.getAnimations().some((a) => a.playState !== 'finished')) return null;"
        "const r = t.getBoundingClientRect(); const k = window.devicePixelRatio;"
        "return [Math.round((r.x + r.width / 2) * k), Math.round((r.y + r.height / 2) * k), t.title];");
    ASSERT_TRUE(middle.is_array()) << middle.dump();
    EXPECT_EQ(middle[2], "Bob");
    ASSERT_TRUE(drag.come_over(s.desktop, pet->first, window, window.x + middle[0].get<int>() - 2,
                               window.y + middle[1].get<int>() - 2));
    EXPECT_EQ(wait_in_friend_pet("return " + target + ".classList.contains('is-over') ? true : null;"), true);
    keep_shot(s.desktop.grab(window), shot);
    ASSERT_TRUE(drag.drop());
}

// Her character took a turn about the delivery and said it: the service was
// asked for the turn and got its said receipt (until then her next delivery
// would find her busy).
bool announced(const FriendStage& s, const std::string& delivery) {
    return wait_until(
        [&] {
            const auto& service = s.program->conversation();
            const auto turns = service.turns();
            const auto keys = service.turn_keys();
            for (std::size_t i = 0; i < turns.size() && i < keys.size(); ++i)
                if (turns[i]["input"] == json{{"kind", "friend_file"}, {"delivery", delivery}})
                    return std::ranges::any_of(service.receipts(), [&](const auto& r) { return r.second == keys[i]; });
            return false;
        },
        60s);
}

// The turns the service was asked for and the receipts it got, for failure messages.
std::string turns_seen(const FriendStage& s) {
    const auto& service = s.program->conversation();
    return json{{"turns", service.turns()}, {"keys", service.turn_keys()}, {"receipts", service.receipts()}}.dump();
}

// Her pet (in `window`) with the delivery card on it, once its entrance is
// over (a card just put in has not started it yet), for a person to look
// at; none when the card came and went unseen.
void shoot_card(FriendStage& s, const Box& window, const std::string& name) {
    const json shown = wait_in_friend_pet(
        "const c = [...document.querySelectorAll('.ho:not(.is-incoming):not(.is-leaving)')]"
        "  .find((card) => window.__cards[card.dataset.id]);"
        "if (!c) return Object.values(window.__cards).some((seen) => seen.at(-1).state === 'delivered') ? false : null;"
        "const seen = window.__cards[c.dataset.id];"
        "if (!seen || performance.now() - seen.since < 500) return null;"
        "return c.getAnimations().some((a) => a.playState !== 'finished') ? null : true;");
    if (shown == true) keep_shot(s.desktop.grab(window), name);
}

void expect_no_errors(const FriendStage& s) {
    for (const auto& line : s.program->logged("player"))
        EXPECT_NE(line.value("level", ""), "error") << line.dump();
}

// Alice's program on the stage, and Bob's computer on.
struct XdndFriendReal : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(s.failure.empty()) << s.failure;
        ASSERT_TRUE(s.program->wait_logged("player", "playback_advancing", 60s)) << s.program->events();
        ASSERT_NO_FATAL_FAILURE(bob.turn_on(s));
    }

    // Drops a file of `bytes` named `name` on Bob and follows her card to
    // its end: how it was drawn on the way (null when it never ended).
    // `shots` names the pictures taken.
    json send_to_bob(const std::string& name, const std::string& bytes, const std::string& shots) {
        write_file(files.path() / name, bytes);
        // Her dock is filled from the bottom: a card of a case before that
        // leaves during the drag moves Bob's target from under the resting
        // pointer, and the drop lands on what comes there instead. A
        // delivered card leaves by itself a moment after its end.
        if (wait_in_friend_pet("return document.querySelector('.drop-dock') &&"
                               " !document.querySelector('.drop-handoffs .ho') ? true : null;") != true) {
            ADD_FAILURE() << "a friend-file card of a case before stays in her dock" << cards_drawn();
            return nullptr;
        }
        watch_delivery_cards(name);
        const Box window = s.shown_pet();
        drop_on_bob(s, window, (files.path() / name).string(), "pet-friend-target-" + shots);
        if (HasFatalFailure()) return nullptr;
        shoot_card(s, window, "pet-friend-card-" + shots);
        return finished_card();
    }

    FriendStage& s = friend_stage();
    BobsComputer bob;
    TempDir files;
};

TEST_F(XdndFriendReal, AFileDroppedOnBobReachesHisDeviceAndHisAcceptLandsIt) {
    const auto bytes = file_bytes((8 << 20) + 7);
    // Her card: linked, verified by his device, sealed, delivered, straight.
    const json card = send_to_bob("给 Bob 的信.bin", bytes, "lan");
    ASSERT_TRUE(card.is_array()) << card.dump();
    EXPECT_EQ(card.back()["state"], "delivered") << card.dump();
    EXPECT_EQ(card.back()["steps"], json::array({"done", "done", "done", "done"})) << card.dump();
    EXPECT_EQ(card.back()["via"], "直连") << card.dump();
    EXPECT_EQ(card.back()["route"], "lan") << card.dump();
    EXPECT_EQ(card.back()["files"], "给 Bob 的信.bin");
    EXPECT_GE(card.size(), 2u) << card.dump();

    // His device holds it; his pet is told of the offer.
    const json item = bob.offered("给 Bob 的信.bin");
    ASSERT_TRUE(item.is_object());
    EXPECT_EQ(item["status"], "ready");
    EXPECT_EQ(item["name"], "Alice");
    const std::string delivery = item["id"];
    EXPECT_EQ(s.deliveries->delivery(delivery).value()["heldDevice"],
              account::device::device_id(bob.root.path()).value());
    EXPECT_EQ(bob.told_after_a_turn(), json::array({delivery}));
    EXPECT_TRUE(announced(s, delivery)) << turns_seen(s);

    EXPECT_EQ(bob.program->invoke("pet", "accept_friend_file", {{"id", delivery}, {"from", "Alice"}}),
              R"(ok "here")");
    EXPECT_EQ(read_text(bob.downloads.path() / "给 Bob 的信.bin"), bytes);
    const auto received = emitted(*bob.program, "drop-received");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["from"], "Alice");
    expect_no_errors(s);
}

TEST_F(XdndFriendReal, WithBobsComputerOffTheFileGoesThroughStorage) {
    // Listed at the service by his last beat, then off.
    bob.turn_off();
    const auto bytes = file_bytes((3 << 20) + 1);
    const json card = send_to_bob("旅行.bin", bytes, "cloud");
    ASSERT_TRUE(card.is_array()) << card.dump() << cards_drawn() << s.program->events();
    EXPECT_EQ(card.back()["state"], "delivered") << card.dump();
    EXPECT_EQ(card.back()["via"], "经云端") << card.dump();
    EXPECT_EQ(card.back()["route"], "cloud") << card.dump();

    // His computer on again: offered to him from storage, and downloaded.
    ASSERT_NO_FATAL_FAILURE(bob.turn_on(s));
    const json item = bob.offered("旅行.bin");
    ASSERT_TRUE(item.is_object());
    const std::string delivery = item["id"];
    EXPECT_EQ(s.deliveries->stored(delivery, 0), bytes);
    EXPECT_EQ(bob.told_after_a_turn(), json::array({delivery}));
    EXPECT_TRUE(announced(s, delivery)) << turns_seen(s);

    EXPECT_EQ(bob.program->invoke("pet", "accept_friend_file", {{"id", delivery}, {"from", "Alice"}}),
              R"(ok "cloud")");
    ASSERT_TRUE(bob.program->pump(
        [&] {
            const auto receive = emitted(*bob.program, "friend-file-receive");
            return !receive.empty() && receive.back()["state"] != "receiving";
        },
        60s));
    EXPECT_EQ(emitted(*bob.program, "friend-file-receive").back()["state"], "done");
    EXPECT_EQ(read_text(bob.downloads.path() / "旅行.bin"), bytes);
    expect_no_errors(s);
}

}  // namespace
}  // namespace tulv::testing
