// The sound check's rules (which streams are measured, whose they are, the
// media players' fallback) as tables, and the check against a real
// PulseAudio (scripts/with-audio): a tone of a process outside this one is
// heard, the same tone played by a child of this process is ours, and a
// server that never answers costs at most the check's limit.
#include "os/sound_check.h"
#include "os/sound_check_linux.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "support/line_child.h"
#include "support/test_helpers.h"

namespace tulv::os::sound_check {
namespace {

// A process table: pid → {parent, executable}.
ProcessLookup table(std::map<std::int64_t, ProcessEntry> entries) {
    return [entries = std::move(entries)](std::int64_t pid) -> std::optional<ProcessEntry> {
        if (auto found = entries.find(pid); found != entries.end()) return found->second;
        return std::nullopt;
    };
}

TEST(SoundCheckRules, OnlyRunningAudibleForeignStreamsAreMeasured) {
    constexpr std::int64_t kUs = 100;
    // 100 is this program; 200 its web process; 300 a child of init; 400 a
    // process of ours started by another (named tulv); 500 a chain longer
    // than the walk; 600 vanished from the table.
    std::map<std::int64_t, ProcessEntry> processes = {
        {1, {0, "systemd"}},        {100, {1, "tulv"}},  {200, {100, "webkitwebprocess"}}, {300, {1, "paplay"}},
        {400, {1, "tulv"}},         {401, {400, "sh"}},
    };
    // 531 → 530 → … → 500 → 100: the 33rd process looked at is us.
    for (std::int64_t pid = 500; pid <= 531; ++pid) processes[pid] = {pid == 500 ? kUs : pid - 1, "link"};
    const auto lookup = table(processes);
    struct Case {
        std::string name;
        PlayingStream stream;
        bool measured;
    };
    const Case cases[] = {
        {"a foreign player", {1, 0, false, false, "music", 300}, true},
        {"a stream without a process", {2, 0, false, false, "", std::nullopt}, true},
        {"corked", {3, 0, true, false, "music", 300}, false},
        {"muted", {4, 0, false, true, "music", 300}, false},
        {"a system sound", {5, 0, false, false, "event", 300}, false},
        {"a sound of another role", {6, 0, false, false, "phone", 300}, true},
        {"our own process", {7, 0, false, false, "", kUs}, false},
        {"our web process", {8, 0, false, false, "", 200}, false},
        {"below a process named like us", {9, 0, false, false, "", 401}, false},
        {"ours within 32 steps", {10, 0, false, false, "", 530}, false},
        {"beyond 32 steps counts as foreign", {11, 0, false, false, "", 531}, true},
        {"a process that is gone", {12, 0, false, false, "", 600}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(streams_to_measure({c.stream}, kUs, lookup).size(), c.measured ? 1u : 0u);
    }
}

TEST(SoundCheckRules, APlayingPlayerCountsUnlessItIsOurs) {
    struct Case {
        std::string name;
        std::vector<NowPlaying> players;
        bool playing;
    };
    const Case cases[] = {
        {"none", {}, false},
        {"a foreign player plays", {{"spotify", "a", "b", "", true}}, true},
        {"it is paused", {{"spotify", "a", "b", "", false}}, false},
        {"our own", {{"Tulv.instance42", "a", "b", "", true}}, false},
        {"a web view's", {{"WebKitGTK.instance7", "a", "b", "", true}}, false},
        {"ours beside a foreign one", {{"tulv", "", "", "", true}, {"vlc", "", "", "", true}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foreign_player_playing(c.players), c.playing);
    }
}

TEST(SoundCheckRules, TheProcessTableOfProcReadsParentAndExecutable) {
    const auto self = read_proc_entry(getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parent, getppid());
    EXPECT_EQ(self->name, "platform_tests");
    EXPECT_FALSE(read_proc_entry(-5));
}

// Prints "sound" once the default sink's monitor carries a sample that is
// not silence: the tone has reached the sink.
std::unique_ptr<testing::LineChild> listen_for_sound() {
    return std::make_unique<testing::LineChild>(std::vector<std::string>{
        "sh", "-c",
        "parec --raw --device=@DEFAULT_MONITOR@ --format=u8 --channels=1 --rate=8000 | od -An -tu1 -v -w1 | "
        "awk '$1 > 132 || $1 < 124 { print \"sound\"; fflush(); exit }'"});
}

std::string heard(const Result<bool>& result) {
    if (!result) return "error: " + result.error();
    return *result ? "heard" : "silent";
}

// The check runs against a sound server of its own: the suite's shared one
// (scripts/with-audio) also carries the sounds of the tests running beside
// this one, which the check rightly hears as another program's.
class RealSound : public ::testing::Test {
protected:
    void SetUp() override {
        const char* shared = std::getenv("PULSE_SERVER");
        if (!shared) GTEST_SKIP() << "needs the sound server of scripts/with-audio";
        shared_server = shared;
        const auto socket = (dir / "native").string();
        // Off the session bus, where the shared daemon holds the server's
        // name and a second one would refuse to start.
        const std::string start = "env -u PULSE_SERVER -u DBUS_SESSION_BUS_ADDRESS PULSE_RUNTIME_PATH='" + (dir / "runtime").string() +
                                  "' pulseaudio --start -n --exit-idle-time=-1 --use-pid-file=no"
                                  " --load='module-native-protocol-unix socket=" + socket + " auth-anonymous=1'"
                                  " --load='module-null-sink sink_name=check_sink' --load=module-always-sink 2>/dev/null";
        ASSERT_EQ(std::system(start.c_str()), 0) << "no sound server of the test's own";
        own_server = "unix:" + socket;
        setenv("PULSE_SERVER", own_server.c_str(), 1);
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 " + tone.string() + " synth 120 sine 440 gain -3").c_str()), 0);
    }
    void TearDown() override {
        if (foreign > 0) kill(static_cast<pid_t>(foreign), SIGTERM);
        // Only the test's own server is ended: the shared one serves the
        // tests beside this one.
        if (own_server.empty()) return;
        (void)std::system(("pactl --server='" + own_server + "' exit >/dev/null 2>&1").c_str());
        setenv("PULSE_SERVER", shared_server.c_str(), 1);
    }
    testing::TempDir dir;
    std::filesystem::path tone = dir / "tone.wav";
    std::int64_t foreign = 0;
    std::string shared_server;
    std::string own_server;
};

TEST_F(RealSound, AToneOfAnotherProgramIsHeardOursIsNot) {
    {
        auto listening = listen_for_sound();
        testing::LineChild ours({"paplay", "--latency-msec=20", tone.string()});
        ASSERT_TRUE(listening->wait_line("sound")) << "our tone never reached the sink";
        EXPECT_EQ(heard(pulse_other_sound({})),
                  "silent");
    }
    // Started by a shell that ends at once: the player's parent becomes
    // another process, and the walk up from it never meets this one.
    auto listening = listen_for_sound();
    testing::LineChild shell({"sh", "-c", "paplay --latency-msec=20 '" + tone.string() + "' </dev/null >/dev/null 2>&1 & echo $!"});
    const auto pid = shell.wait_line("");
    ASSERT_TRUE(pid);
    foreign = std::stoll(*pid);
    ASSERT_TRUE(listening->wait_line("sound")) << "the foreign tone never reached the sink";
    EXPECT_EQ(heard(pulse_other_sound({})),
              "heard");
    EXPECT_TRUE(linux_sound_playing());
}

TEST(SoundCheckServer, AServerThatNeverAnswersEndsTheCheckAtItsLimit) {
    testing::TempDir dir;
    const std::string path = (dir / "silent").string();
    // Listens but never accepts: the connection waits in the backlog and the
    // client's greeting is never answered.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    const auto heard = pulse_other_sound({"unix:" + path, std::chrono::milliseconds(300)});
    close(fd);
    ASSERT_FALSE(heard);
    EXPECT_EQ(heard.error(), kServerSilent);
    const auto refused = pulse_other_sound({"unix:" + (dir / "nobody").string(), std::chrono::milliseconds(300)});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error(), kServerSilent) << "a missing server is an error of its own, at once";
}

}  // namespace
}  // namespace tulv::os::sound_check
