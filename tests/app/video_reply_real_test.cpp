// Her answers on video in the real program, as the player sees them: the
// development character on a desktop of her own (pet_desktop.h: Xvfb, a root
// of one colour, `xcompmgr -n`), text replies off in the player's settings
// and the game progress asking for video, as `scripts/run --video-replies`
// sets them. Messages are typed the way the chat page sends them, through the
// pet page's invoke channel (page_inspector.h); she is put away and shown
// again with the program's own keys. Every development video job
// serves one HLS stream: a moving test pattern beside a matte that cuts a
// 160 × 360 block out of its 300 × 450 frame; the pet window plays it through
// the program's `stream` route, which fetches each file from the service.
// Pictures of the screen are kept under $TULV_SHOTS_DIR when set.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "support/dev_service_analytics.h"
#include "support/dev_service_characters.h"
#include "support/dev_service_companion.h"
#include "support/dev_service_video.h"
#include "support/page_inspector.h"
#include "support/pet_desktop.h"
#include "support/pet_program.h"
#include "support/pet_stage.h"

namespace tulv::testing {
namespace {

using namespace std::chrono_literals;
using namespace pet_desktop;
using nlohmann::json;

// The look of the watchdog of unacknowledged replies, shortened for this
// program (a debug build's test setting): a reply still unacknowledged then
// is logged overdue. Long enough that a reply the pet plays has started by
// then, even on a loaded machine.
constexpr auto kAckLook = 15s;

struct VideoStage : PetStage {
    std::optional<PageInspector> inspector;
    std::optional<DevVideo> video;
    std::optional<DevAnalytics> analytics;
};

// Made at the first case, ended at the process's exit.
VideoStage& video_stage() {
    static VideoStage s;
    static const bool started = s.start([] {
        if (auto failure = inspect_pages(s.inspector); !failure.empty()) return failure;
        ::setenv("TULV_TEST_ACK_LOOK_MS", std::to_string(std::chrono::milliseconds(kAckLook).count()).c_str(), 1);
        auto& service = s.program->service();
        s.video = add_video_endpoints(service);
        s.analytics = add_analytics_endpoints(service);
        // One query answers "running" before the stream is named.
        DevVideoScript script;
        script.polls = 1;
        s.video->set_script(std::move(script));
        DevCompanionOptions companion;
        companion.video_reply = true;
        // The game progress belongs to the signed-in account, or the program
        // drops it.
        companion.account_of = [accounts = s.program->accounts()](std::string_view token) {
            return accounts.account_of_token(token);
        };
        add_companion_endpoints(service, std::move(companion));
        write_file(s.program->data_root() / "work/app/player-settings.json",
                   json{{"volume", 100}, {"summonShortcut", "Ctrl+Alt+N"}, {"launchAtStartup", false},
                        {"textReplies", false}}
                       .dump());
        return std::string();
    });
    (void)started;
    return s;
}

// Types a message as the chat page does.
std::string send_message(std::string_view text) { return invoke_from_pet(*video_stage().inspector, "send_message", {{"text", text}}); }

// Presses the keys that show or hide her (a global shortcut of the program's).
bool toggle_her() { return std::system("xdotool key ctrl+shift+h") == 0; }

std::string id_of(const json& line) { return line["requestId"].is_string() ? line["requestId"].get<std::string>() : ""; }

// The reply ids the pet page asked for, each once, in order: the sources
// it loaded from a stream's playlist.
std::vector<std::string> requested_replies(const PetProgram& program) {
    std::vector<std::string> out;
    for (const auto& line : program.logged("player", "source_requested"))
        if (page_detail(line).value("source", "").ends_with("/index.m3u8") &&
            std::ranges::find(out, id_of(line)) == out.end())
            out.push_back(id_of(line));
    return out;
}

bool page_logged(const PetProgram& program, std::string_view event, std::string_view id) {
    for (const auto& line : program.logged("player", event))
        if (id_of(line) == id) return true;
    return false;
}

// The states each delivery went through, in order.
std::map<std::string, std::vector<std::string>> delivery_states(const PetProgram& program) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& line : program.logged("conversation", "delivery_state"))
        out[id_of(line)].push_back(line["data"].value("state", ""));
    return out;
}

// The stream's files that the program's route fetched for a reply.
std::vector<std::string> received_files(const PetProgram& program, std::string_view id) {
    std::vector<std::string> out;
    for (const auto& line : program.logged("player", "reply_resource_received"))
        if (id_of(line) == id) out.push_back(line["data"].value("resource", ""));
    return out;
}

// Where the matte lets the pattern through: the reply's 300 × 450 frame
// stands in her stage at the window's right edge, its matte the block of
// 160 × 360 at x 70–230 of it. The page moves the frame down so that the
// matte's lowest row meets the window's bottom, so the block's rows are
// found on the screen: those drawn in the block's middle column.
std::optional<Box> matte_block(const Picture& picture, const Box& window) {
    const int x = window.x + window.width - 300 + 70;
    int top = -1, bottom = -1;
    for (int y = picture.box.y; y < picture.box.y + picture.box.height; ++y)
        if (!shows_root(picture.at(x + 80, y))) {
            if (top < 0) top = y;
            bottom = y;
        }
    if (top < 0) return std::nullopt;
    return Box{x, top, 160, bottom - top + 1};
}

struct MatteCut {
    long inside = 0, inside_drawn = 0, outside = 0, outside_drawn = 0;
    std::size_t colours = 0;

    int height = 0;
    // How many pictures were looked at, over how long, and the tallest block seen.
    int pictures = 0;
    long watched_ms = 0;
    int tallest = 0;

    // The block is whole (360 rows, give or take its blended edge).
    bool shows_pattern() const {
        return height >= 352 && height <= 368 && inside_drawn * 100 >= inside * 99 && colours >= 24;
    }
    bool desktop_around() const { return outside > 0 && outside_drawn * 1000 <= outside; }
};

MatteCut matte_cut(const Picture& picture, const Box& window) {
    constexpr int edge = 4;
    MatteCut cut;
    const auto found = matte_block(picture, window);
    if (!found) return cut;
    const Box block = *found;
    cut.height = block.height;
    const Box inner{block.x + edge, block.y + edge, block.width - 2 * edge, block.height - 2 * edge};
    const Box outer{block.x - edge, block.y - edge, block.width + 2 * edge, block.height + 2 * edge};
    std::bitset<4096> colours;
    for (int y = picture.box.y; y < picture.box.y + picture.box.height; ++y)
        for (int x = picture.box.x; x < picture.box.x + picture.box.width; ++x) {
            const Rgb p = picture.at(x, y);
            if (inner.contains(x, y)) {
                ++cut.inside;
                if (!shows_root(p)) ++cut.inside_drawn;
                colours.set((p.r >> 4) << 8 | (p.g >> 4) << 4 | (p.b >> 4));
            } else if (!outer.contains(x, y)) {
                ++cut.outside;
                if (!shows_root(p)) ++cut.outside_drawn;
            }
        }
    cut.colours = colours.count();
    return cut;
}

std::string describe(const MatteCut& cut) {
    return "a block of " + std::to_string(cut.height) + " rows, " + std::to_string(cut.inside_drawn) + " of " +
           std::to_string(cut.inside) + " drawn inside in " +
           std::to_string(cut.colours) + " colours, " + std::to_string(cut.outside_drawn) + " of " +
           std::to_string(cut.outside) + " drawn outside; " + std::to_string(cut.pictures) + " pictures in " +
           std::to_string(cut.watched_ms) + " ms, the tallest block " + std::to_string(cut.tallest) + " rows";
}

// How long the screen may lag behind the page: on a loaded machine the X
// server and the compositor show a frame the page drew seconds later.
constexpr auto kScreenLag = 3s;

// When the page logged that reply `id`'s source is on, by the line's own time.
std::optional<std::chrono::system_clock::time_point> activated_at(const PetProgram& program, std::string_view id) {
    for (const auto& line : program.logged("player", "source_activated"))
        if (id_of(line) == id) return log_time(line);
    return std::nullopt;
}

// Watches the window from when the reply was asked for until it shows the
// matte's cut, or the screen has had time to catch up with the reply's end;
// keeps the first picture that shows the cut (or the last one taken).
// The cut counts for this reply in a picture begun after the page's line
// that its source is on (both replies show the same stream, and the screen
// may still show the one before); that line is written by another thread
// and may be read later than the pictures it dates, so each whole cut is
// kept with the time its picture was begun.
MatteCut watch_reply(const Box& window, std::string_view id, const std::string& shot) {
    auto& s = video_stage();
    MatteCut cut;
    Picture picture;
    struct Whole {
        std::chrono::system_clock::time_point begun;
        MatteCut cut;
        Picture picture;
    };
    std::vector<Whole> wholes;
    int pictures = 0, tallest = 0;
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> ended;
    wait_until(
        [&] {
            const auto begun = std::chrono::system_clock::now();
            picture = s.desktop.grab(window);
            cut = matte_cut(picture, window);
            tallest = std::max(tallest, cut.height);
            ++pictures;
            if (cut.shows_pattern() && cut.desktop_around()) wholes.push_back({begun, cut, picture});
            if (const auto on = activated_at(*s.program, id)) {
                const auto counted = std::ranges::find_if(wholes, [&](const Whole& w) { return w.begun >= *on; });
                if (counted != wholes.end()) {
                    cut = counted->cut;
                    picture = counted->picture;
                    return true;
                }
            }
            if (!ended && page_logged(*s.program, "playback_ended", id)) ended = std::chrono::steady_clock::now();
            return ended && std::chrono::steady_clock::now() - *ended > kScreenLag;
        },
        60s);
    keep_shot(picture, shot);
    cut.pictures = pictures;
    cut.tallest = tallest;
    cut.watched_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return cut;
}

// The pet's menu connects the game progress when it opens; the test
// connects it the same way (once for the cases of this file), and her
// answers are on video from when the companion state that asks for them has
// come. Empty when done, else why not.
std::string answers_on_video() {
    static std::string failure = [] {
        auto& program = *video_stage().program;
        if (auto answer = invoke_from_pet(*video_stage().inspector, "game_connect", json::object()); answer != "null")
            return "game_connect answered " + answer;
        // The program opens the companion's event stream only once it has
        // applied the state that the stream follows.
        const std::string companion_events = "/api/companion/" + std::string(kDevRain) + "/events";
        if (!wait_until([&] { return program.service().count("GET", companion_events) > 0; }, 30s))
            return "the companion state was never applied; events: " + program.events();
        return std::string();
    }();
    return failure;
}

// The page's and the replies' warnings and errors, for a failure's message.
std::string troubles(const PetProgram& program) {
    std::string out;
    for (const auto& line : program.logged("player"))
        if (const auto level = line.value("level", ""); level == "warn" || level == "error") out += "\n" + line.dump();
    return out;
}

TEST(VideoReplyReal, TwoAnswersPlayOnVideoThroughTheStreamRouteAndHerIdleReturns) {
    auto& s = video_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    const Box window = s.shown_pet();
    ASSERT_GT(window.area(), 0);
    auto& program = *s.program;
    ASSERT_EQ(answers_on_video(), "");

    ASSERT_EQ(send_message("你好"), "null");
    ASSERT_TRUE(wait_until([&] { return !requested_replies(program).empty(); }, 60s)) << program.events();
    const std::string first = requested_replies(program).front();
    const auto first_cut = watch_reply(window, first, "video-reply-1");
    ASSERT_TRUE(page_logged(program, "source_activated", first)) << program.events() << troubles(program);
    EXPECT_TRUE(first_cut.shows_pattern()) << describe(first_cut) << troubles(program) << "\n" << program.events();
    EXPECT_TRUE(first_cut.desktop_around()) << describe(first_cut);

    // The second answer comes while the first plays: it waits in the queue
    // and plays once the first is retired.
    auto playing = [&] {
        for (const auto& [delivery, states] : delivery_states(program))
            if (std::ranges::find(states, "playing") != states.end()) return true;
        return false;
    };
    ASSERT_TRUE(wait_until(playing, 10s)) << "the page never reported the start; events: " << program.events()
                                          << troubles(program);
    ASSERT_EQ(send_message("再见"), "null");
    ASSERT_TRUE(wait_until([&] { return requested_replies(program).size() >= 2; }, 60s)) << program.events();
    const std::string second = requested_replies(program).at(1);
    ASSERT_NE(second, first);
    EXPECT_TRUE(page_logged(program, "playback_ended", first))
        << "the second began before the first ended" << troubles(program);
    const auto second_cut = watch_reply(window, second, "video-reply-2");
    ASSERT_TRUE(page_logged(program, "source_activated", second)) << program.events() << troubles(program);
    EXPECT_TRUE(second_cut.shows_pattern()) << describe(second_cut) << troubles(program) << "\n" << program.events();
    EXPECT_TRUE(second_cut.desktop_around()) << describe(second_cut);
    ASSERT_TRUE(wait_until([&] { return page_logged(program, "playback_ended", second); }, 30s))
        << program.events() << troubles(program);

    // Each reply was acknowledged and retired, each delivery ended played.
    auto retired = [&](const std::string& id) {
        for (const auto& line : program.logged("player", "reply_retired"))
            if (id_of(line) == id) return true;
        return false;
    };
    EXPECT_TRUE(wait_until([&] { return retired(first) && retired(second); }, 10s)) << program.events();
    const auto deliveries = delivery_states(program);
    ASSERT_EQ(deliveries.size(), 2u) << program.events();
    for (const auto& [delivery, states] : deliveries) {
        SCOPED_TRACE(delivery);
        EXPECT_NE(std::ranges::find(states, "playing"), states.end());
        EXPECT_EQ(states.back(), "played");
    }

    // Every file of each stream came through the route, fetched from the
    // service for that reply's job: once, unless the page's player had to
    // mend the stream (it then loads what it lost again).
    const std::vector<std::string> files = {"index.m3u8", "init.mp4", "part-00000.m4s", "part-00001.m4s",
                                            "part-00002.m4s"};
    const bool mended = !program.logged("player", "stream_recovered").empty();
    for (const auto& id : {first, second}) {
        SCOPED_TRACE(id);
        auto got = received_files(program, id);
        std::ranges::sort(got);
        if (mended) got.erase(std::unique(got.begin(), got.end()), got.end());
        EXPECT_EQ(got, files);
    }
    const auto submissions = s.video->submissions();
    ASSERT_EQ(submissions.size(), 2u);
    std::map<std::string, int> served;
    for (const auto& file : s.video->served()) ++served[file.substr(file.rfind('/') + 1)];
    for (const auto& file : files) {
        if (mended) EXPECT_GE(served[file], 2) << file;
        else EXPECT_EQ(served[file], 2) << file;
    }
    EXPECT_TRUE(s.video->stream_cancels().empty());
    EXPECT_TRUE(s.video->request_cancels().empty());

    // Her idle comes back: the page asks for a clip that is no reply and
    // draws her in her own colours again.
    auto idle_after = [&] {
        bool ended = false;
        for (const auto& line : program.logged("player")) {
            const auto event = line.value("event", "");
            if (event == "playback_ended" && id_of(line) == second) ended = true;
            if (ended && event == "source_activated" && id_of(line) != first && id_of(line) != second) return true;
        }
        return false;
    };
    ASSERT_TRUE(wait_until(idle_after, 20s)) << program.events();
    // The page drew her idle clip's first frame; the screen follows within
    // its lag.
    const std::string idle_id = id_of(program.logged("player", "source_activated").back());
    ASSERT_TRUE(wait_until([&] { return page_logged(program, "first_frame_drawn", idle_id); }, 20s)) << program.events();
    Picture idle;
    wait_until(
        [&] {
            idle = s.desktop.grab(window);
            return !matte_cut(idle, window).shows_pattern();
        },
        kScreenLag);
    keep_shot(idle, "video-reply-idle");
    EXPECT_FALSE(matte_cut(idle, window).shows_pattern()) << describe(matte_cut(idle, window));
    EXPECT_TRUE(idle.drawn_bounds().has_value()) << "she is gone after the replies";
    for (const auto& line : program.logged("player"))
        EXPECT_NE(line.value("level", ""), "error") << line.dump();
}

// The delivery that appeared since `known`, once it ended played; empty
// text until then.
std::string played_since(const PetProgram& program, const std::map<std::string, std::vector<std::string>>& known) {
    for (const auto& [id, states] : delivery_states(program))
        if (!known.contains(id) && !states.empty() && states.back() == "played") return id;
    return std::string();
}

TEST(VideoReplyReal, AReplyMadeWhileSheIsHiddenWaitsOverdueAndPlaysOnceSheIsShown) {
    auto& s = video_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_GT(s.shown_pet().area(), 0);
    auto& program = *s.program;
    ASSERT_EQ(answers_on_video(), "");
    const auto asked_before = s.video->submissions().size();
    const auto receipts_before = program.conversation().receipts().size();
    const auto served_before = s.video->served().size();
    auto known = delivery_states(program);

    // She is put away with her keys, and a message is typed meanwhile: its
    // answer is made on video, but no pet shows it.
    ASSERT_TRUE(toggle_her());
    ASSERT_TRUE(wait_until([&] { return !s.window_box(shell::config::kPetWindowTitle); }, 10s))
        << "the pet stays on screen; events: " << program.events();
    ASSERT_EQ(send_message("还在吗"), "null");
    ASSERT_TRUE(wait_until([&] { return s.video->submissions().size() > asked_before; }, 60s)) << program.events();
    const std::string id = s.video->submissions().back().value("requestId", "");
    ASSERT_FALSE(id.empty());

    // The watchdog's look logs it overdue, with the pet hidden, and nothing
    // more: the reply is neither retired nor cancelled.
    auto overdue = [&]() -> std::optional<json> {
        for (const auto& line : program.logged("player", "playback_ack_overdue"))
            if (id_of(line) == id) return line["data"];
        return std::nullopt;
    };
    ASSERT_TRUE(wait_until([&] { return overdue().has_value(); }, kAckLook + 60s)) << program.events() << troubles(program);
    EXPECT_EQ(overdue()->value("overlayVisible", true), false) << overdue()->dump();
    EXPECT_FALSE(page_logged(program, "reply_retired", id));
    for (const auto& [delivery, states] : delivery_states(program))
        if (!known.contains(delivery)) {
            EXPECT_EQ(std::ranges::count(states, "cancelled"), 0) << delivery;
        }
    EXPECT_EQ(program.conversation().receipts().size(), receipts_before);
    EXPECT_EQ(s.video->served().size(), served_before) << "the hidden pet fetched the stream";
    EXPECT_EQ(std::ranges::count(requested_replies(program), id), 0) << "the hidden pet loaded the reply";

    // Shown again, she plays it to its end, and its line is reported said.
    ASSERT_TRUE(toggle_her());
    ASSERT_TRUE(wait_until([&] { return s.window_box(shell::config::kPetWindowTitle).has_value(); }, 10s))
        << "the pet stays hidden; events: " << program.events();
    std::string played;
    ASSERT_TRUE(wait_until([&] { return !(played = played_since(program, known)).empty(); }, 90s))
        << program.events() << troubles(program);
    EXPECT_TRUE(page_logged(program, "playback_ended", id)) << program.events();
    EXPECT_EQ(std::ranges::count(requested_replies(program), id), 1);
    EXPECT_TRUE(wait_until([&] { return program.conversation().receipts().size() > receipts_before; }, 20s))
        << program.events();
}

// The reports the service kept for one delivery.
std::vector<json> reports_of(const DevAnalytics& analytics, const std::string& id) {
    std::vector<json> out;
    for (const auto& report : analytics.deliveries())
        if (report.body["context"].value("deliveryId", "") == id) out.push_back(report.body);
    return out;
}

// A video reply's delivery is reported to the service, state by state (the
// stream its job named as the stage between generation and playback), only
// while the player's consent file grants it for her account and this
// service's route; without the file the reply plays just the same and
// nothing is reported, and its video request carries no context.
TEST(VideoReplyReal, DeliveryReportsReachTheServiceOnlyWithTheConsent) {
    auto& s = video_stage();
    ASSERT_TRUE(s.failure.empty()) << s.failure;
    ASSERT_GT(s.shown_pet().area(), 0);
    auto& program = *s.program;
    ASSERT_EQ(answers_on_video(), "");
    const auto consent = program.data_root() / "work/diagnostics/consent.json";
    std::filesystem::remove(consent);

    auto known = delivery_states(program);
    const auto asked_before = s.video->submissions().size();
    ASSERT_EQ(send_message("不告诉服务"), "null");
    std::string unreported;
    ASSERT_TRUE(wait_until([&] { return !(unreported = played_since(program, known)).empty(); }, 90s))
        << program.events() << troubles(program);

    constexpr std::string_view kGrant = "grant-of-the-real-run";
    write_file(consent, json{{"enabled", true},
                             {"endpoint", program.service().url()},
                             {"accountId", program.player()},
                             {"authorization", kGrant}}
                            .dump());
    known = delivery_states(program);
    ASSERT_EQ(send_message("告诉服务"), "null");
    std::string reported;
    ASSERT_TRUE(wait_until([&] { return !(reported = played_since(program, known)).empty(); }, 90s))
        << program.events() << troubles(program);
    // Each report is a request of its own: they may come in any order.
    constexpr std::size_t kChanges = 6;
    ASSERT_TRUE(wait_until([&] { return reports_of(*s.analytics, reported).size() >= kChanges; }, 20s))
        << program.events();

    EXPECT_TRUE(reports_of(*s.analytics, unreported).empty());
    auto reports = reports_of(*s.analytics, reported);
    std::ranges::sort(reports, {}, [](const json& body) { return body["sequence"].get<std::uint64_t>(); });
    std::vector<std::string> states;
    for (const auto& body : reports) states.push_back(body.value("state", "") + "/" + body.value("stage", ""));
    // Change by change, the stream the job named among them.
    EXPECT_EQ(states, (std::vector<std::string>{"queued/queue", "generating/generation", "generating/streaming",
                                                "ready/streaming", "playing/playback", "played/playback"}));
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_LT(reports[i - 1]["sequence"], reports[i]["sequence"]);
    for (const auto& report : s.analytics->deliveries()) {
        EXPECT_FALSE(report.token.empty());
        EXPECT_EQ(report.body.dump().find(kGrant), std::string::npos) << "the grant itself is never sent";
        EXPECT_EQ(report.body["context"].value("consent", ""), "delivery");
        EXPECT_EQ(report.body["context"].value("trigger", ""), "user");
    }

    // The video request of the consented reply carries its context, the other's none.
    const auto submissions = s.video->submissions();
    ASSERT_GE(submissions.size(), asked_before + 2);
    std::size_t with_context = 0;
    for (std::size_t i = asked_before; i < submissions.size(); ++i) {
        const json& body = submissions[i];
        if (!body.contains("diagnostic")) continue;
        ++with_context;
        EXPECT_EQ(body["diagnostic"].value("deliveryId", ""), reported);
    }
    EXPECT_EQ(with_context, 1u);
    std::filesystem::remove(consent);
}

}  // namespace
}  // namespace tulv::testing
