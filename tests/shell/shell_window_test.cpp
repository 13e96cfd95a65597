// The real shell under a virtual X display and a session bus: windows of the
// embedded front end, the invoke channel and its caller checks, events,
// the app scheme's answers, the loopback media server with real playback,
// single-instance forwarding and transparency. One shell serves the whole
// suite (one per process); each test opens windows of its own labels.
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

#include "shell/gtk_loop.h"
#include "shell/config.h"
#include "log/logger.h"
#include "shell/media_file.h"
#include "shell/media_server.h"
#include "shell/bridge.h"
#include "shell/shell_linux.h"
#include "support/test_helpers.h"
#include "voice/web_permissions.h"
#include "shell/private_display.h"

#include "support/xlib.h"
#include <gdk/gdkx.h>

extern char** environ;

namespace tulv::shell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kSecondInstanceEnv = "TULV_SHELL_TEST_SECOND_INSTANCE";

// A second start of this very program forwards its arguments to the first
// and ends before the tests run.
[[maybe_unused]] const bool g_second_instance = [] {
    const char* id = std::getenv(kSecondInstanceEnv);
    if (!id) return false;
    const char* link = std::getenv("TULV_SHELL_TEST_LINK");
    ShellConfig config{id, {"tulv", link ? link : ""}, {}, "", shell::config::deep_link_scheme(), {}};
    auto started = start_linux_shell(std::move(config));
    _exit(started && started->forwarded && started->forwarded_status == 0 ? 0 : 3);
}();

std::string app_id() { return "app.tulv.shelltest.p" + std::to_string(getpid()); }

// The screenshots read the screen itself, and the compositor test needs the
// screen to itself: the suite runs on a display of its own so that tests
// running beside it in parallel cannot cover or composite its windows.
void use_private_display(testing::PrivateDisplay& display) { testing::start_private_display(display, "1280x800x24"); }

struct Harness {
    std::unique_ptr<Shell> shell;
    std::unique_ptr<Bridge> bridge;
    std::vector<InvokeRequest> invokes;
    std::vector<std::vector<std::string>> deep_links;
};

Harness& harness() {
    static testing::PrivateDisplay display;
    static Harness* h = [] {
        use_private_display(display);
        auto* out = new Harness;
        auto config = shell_config(shell::config::generate_context(shell::web_assets::embedded_asset_table()), {"tulv"}, {});
        config.application_id = app_id();
        auto started = start_linux_shell(std::move(config));
        if (!started || !started->shell) {
            ADD_FAILURE() << (started ? "forwarded" : started.error());
            return out;
        }
        out->shell = std::move(started->shell);
        out->bridge = std::make_unique<Bridge>(*out->shell, shell::config::permission_table());
        out->bridge->set_command_handler([out](InvokeRequest request, InvokeReply reply) {
            out->invokes.push_back(request);
            if (request.command == "echo") {
                json body = request.kind == BodyKind::json ? json::parse(request.body, nullptr, false)
                                                           : json(request.body.size());
                reply(json{{"label", request.label}, {"kind", request.kind == BodyKind::json ? "json" : "bytes"},
                           {"body", body}});
            } else if (request.command == "fail") {
                reply(std::unexpected(std::string("测试失败。")));
            } else if (request.command == "throw-error") {
                throw std::runtime_error("handler broke");
            } else if (request.command == "throw-value") {
                throw 42;
            } else if (request.command == "later") {
                // Answered from another thread, as an async command does.
                std::thread([reply] { reply(json("later")); }).detach();
            } else {
                reply(std::unexpected("未知的命令：" + request.command));
            }
        });
        out->bridge->attach();
        out->shell->set_deep_link_handler([out](std::vector<std::string> urls) { out->deep_links.push_back(urls); });
        return out;
    }();
    return *h;
}

Shell& shell() { return *harness().shell; }

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return tulv::testing::turn_loop_until(done, limit);
}

// Runs `body` as an async function in the page and returns its JSON value.
// The answer lands in a cell the callback shares: WebKit answers a script
// whenever its page gets to it, also after this wait gave up, and must not
// write into a frame that is gone by then.
Result<json> eval_in(Shell& in, const std::string& label, const std::string& body,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto out = std::make_shared<std::optional<Result<std::string>>>();
    in.evaluate_script(label, body, [out](Result<std::string> r) { *out = std::move(r); });
    if (!pump_until([&] { return out->has_value(); }, limit)) return fail("script timed out");
    if (!**out) return fail((*out)->error());
    return json::parse(***out, nullptr, false);
}

Result<json> eval(const std::string& label, const std::string& body,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return eval_in(shell(), label, body, limit);
}

WindowOptions test_window(std::string label, int width = 400, int height = 300) {
    WindowOptions o;
    o.label = std::move(label);
    o.url = "index.html?view=test";
    o.size = {double(width), double(height)};
    o.decorations = false;
    o.autoplay = true;
    return o;
}

// How long a new window's page may take to mount: the first window of a run
// also starts the web process the windows share, which on a loaded machine
// takes far longer than a page's own start in a running one.
constexpr std::chrono::milliseconds kPageMountLimit{40'000};

// Where a page that did not mount got to, for the failure message.
std::string page_state(const std::string& label) {
    auto state = eval(label, "return [location.href, document.readyState, !!window.__TULV__];");
    return state ? state->dump() : state.error();
}

// Whether the page of `label` mounted the test view within the limit. Each
// look at the page has what is left of the one limit: a look that had its
// own would stretch the wait past it.
bool page_mounted(Shell& in, const std::string& label) {
    const auto deadline = std::chrono::steady_clock::now() + kPageMountLimit;
    return pump_until(
        [&] {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            auto v = eval_in(in, label, "return !!window.__tulvTest;", std::max(left, std::chrono::milliseconds(0)));
            return v && *v == true;
        },
        kPageMountLimit);
}

void close_window(const std::string& label) {
    (void)shell().close(label);
    pump_until([&] {
        auto labels = shell().window_labels();
        return std::ranges::find(labels, label) == labels.end();
    });
}

// Opens the window and waits until its page mounted the test view. A window
// whose page did not mount is closed again, so that the tests after this one
// can open theirs under the same label.
void open_ready(const WindowOptions& options) {
    ASSERT_TRUE(shell().create_window(options).has_value());
    if (page_mounted(shell(), options.label)) return;
    const std::string seen = page_state(options.label);
    close_window(options.label);
    FAIL() << "page of " << options.label << " never mounted within " << kPageMountLimit.count()
           << " ms; it shows " << seen;
}

// A start of this very program that opens a window on `dir` as its web data
// folder, stores `value` in local storage (or, with no value, reads it back),
// writes the page's answer to `out` and ends through the loop's normal exit.
constexpr const char* kStorageChildEnv = "TULV_SHELL_TEST_STORAGE";

int storage_child(const fs::path& dir, const fs::path& out, const char* value) {
    auto config = shell_config(shell::config::generate_context(shell::web_assets::embedded_asset_table()), {"tulv"}, dir);
    config.application_id = app_id();
    auto started = start_linux_shell(std::move(config));
    if (!started || !started->shell) return 3;
    Shell& child = *started->shell;
    if (!child.create_window(test_window("store"))) return 4;
    if (!page_mounted(child, "store")) return 5;
    const std::string script = value ? "localStorage.setItem('tulv.kept', " + json(value).dump() + "); return true;"
                                     : "return localStorage.getItem('tulv.kept');";
    auto answer = eval_in(child, "store", script);
    if (!answer) return 6;
    std::ofstream(out) << answer->dump();
    child.quit();
    const int status = child.run();
    started->shell.reset();
    return status;
}

struct StorageChild : ::testing::Environment {
    void SetUp() override {
        const char* value = std::getenv("TULV_SHELL_TEST_VALUE");
        _exit(storage_child(std::getenv(kStorageChildEnv), std::getenv("TULV_SHELL_TEST_OUT"), value));
    }
};

[[maybe_unused]] const bool g_storage_child = [] {
    // Registered before main; runs once the program's statics all exist.
    if (std::getenv(kStorageChildEnv)) ::testing::AddGlobalTestEnvironment(new StorageChild);
    return true;
}();

json received(const std::string& label) {
    auto v = eval(label, "return window.__tulvTest.received;");
    return v ? *v : json();
}

bool run_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A picture of a screen area.
class ScreenShot {
public:
    ScreenShot(int x, int y, int width, int height)
        : m_pixbuf(gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height)) {}
    // Saves it beside the build for a person to look at.
    void save(const std::string& name) const {
        if (!m_pixbuf) return;
        const char* dir = std::getenv("TULV_BINARY_DIR");
        auto out = fs::path(dir ? dir : "/tmp") / name;
        gdk_pixbuf_save(m_pixbuf, out.c_str(), "png", nullptr, nullptr);
    }
    ~ScreenShot() {
        if (m_pixbuf) g_object_unref(m_pixbuf);
    }
    ScreenShot(const ScreenShot&) = delete;
    ScreenShot& operator=(const ScreenShot&) = delete;
    bool valid() const { return m_pixbuf != nullptr; }
    std::array<int, 3> pixel(int x, int y) const {
        const guchar* p = gdk_pixbuf_get_pixels(m_pixbuf) + y * gdk_pixbuf_get_rowstride(m_pixbuf) +
                          x * gdk_pixbuf_get_n_channels(m_pixbuf);
        return {p[0], p[1], p[2]};
    }

private:
    GdkPixbuf* m_pixbuf;
};

std::string rgb(std::array<int, 3> p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

using Picture = std::function<bool(const ScreenShot&)>;

// Takes pictures of the screen area, every 50 ms while the loop runs, until
// one `shows` what the test waits for (the page has painted and the
// compositor has drawn it) or 20 s have passed; the last one, saved.
std::unique_ptr<ScreenShot> shoot_when(PhysicalPosition at, int width, int height, const std::string& file,
                                       const Picture& shows) {
    std::unique_ptr<ScreenShot> shot;
    auto next = std::chrono::steady_clock::now();
    pump_until([&] {
        if (std::chrono::steady_clock::now() < next) return false;
        next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        shot = std::make_unique<ScreenShot>(at.x, at.y, width, height);
        return shot->valid() && shows(*shot);
    });
    if (!shot) shot = std::make_unique<ScreenShot>(at.x, at.y, width, height);
    shot->save(file);
    return shot;
}

// Opens the window at `at` and takes its picture once it shows what `shows` says.
std::unique_ptr<ScreenShot> show_and_shoot(const WindowOptions& options, PhysicalPosition at, const std::string& file,
                                           const Picture& shows) {
    open_ready(options);
    EXPECT_TRUE(shell().set_position(options.label, at).has_value());
    return shoot_when(at, int(options.size.width), int(options.size.height), file, shows);
}

// One HTTP/1.1 request over a plain socket to the media server; returns the
// status line and headers, and the body.
std::pair<std::string, std::string> http_get(const std::string& origin, const std::string& path,
                                             const std::string& host, const std::string& extra = "") {
    auto port = std::stoi(origin.substr(origin.rfind(':') + 1));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + extra + "\r\n";
    (void)!write(fd, request.data(), request.size());
    std::string response;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    auto split = response.find("\r\n\r\n");
    if (split == std::string::npos) return {response, ""};
    return {response.substr(0, split), response.substr(split + 4)};
}

TEST(ShellWindow, InvokeRoundTripCarriesTheCallersLabel) {
    open_ready(test_window("pet"));
    auto echoed = eval("pet", "return await window.__tulvTest.invoke('echo', {n: 1, text: '你好'});");
    ASSERT_TRUE(echoed.has_value()) << echoed.error();
    EXPECT_EQ(*echoed, (json{{"label", "pet"}, {"kind", "json"}, {"body", {{"n", 1}, {"text", "你好"}}}}));

    auto bytes = eval("pet", "return await window.__tulvTest.invoke('echo', new Uint8Array([1, 2, 3, 0, 255]));");
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(*bytes, (json{{"label", "pet"}, {"kind", "bytes"}, {"body", 5}}));

    auto big = eval("pet", "return await window.__tulvTest.invoke('echo', new Uint8Array(3 * 1024 * 1024));");
    ASSERT_TRUE(big.has_value()) << big.error();
    EXPECT_EQ((*big)["body"], 3 * 1024 * 1024);

    auto failed = eval("pet", "try { await window.__tulvTest.invoke('fail'); return 'resolved'; } "
                              "catch (e) { return e; }");
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(*failed, "测试失败。");

    auto later = eval("pet", "return await window.__tulvTest.invoke('later');");
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(*later, "later");

    // A shell command the label is granted, and one it is not.
    auto version = eval("pet", "return await window.__tulvTest.invoke('plugin:app|version');");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(*version, "0.1.28");
    auto refused = eval("pet", "try { await window.__tulvTest.invoke('plugin:window|close'); return 'resolved'; } "
                               "catch (e) { return e; }");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, "窗口 pet 无权调用 plugin:window|close。");
    close_window("pet");
}

// The web processes this test program started (their names are cut to the
// kernel's 15 characters).
// The web processes this test program started.
std::vector<pid_t> web_process_ids() {
    std::vector<pid_t> ids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (line.substr(open + 1, close - open - 1).starts_with("WebKitWebProces") && parent == getpid() && state != "Z")
            ids.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    }
    return ids;
}

int web_processes() { return static_cast<int>(web_process_ids().size()); }

// Closes "chat" as "film" opens (the login window leaving as the next
// opens): the new window gets its page, and "pet", which stays, answers on.
void close_chat_as_film_opens() {
    ASSERT_TRUE(shell().close("chat").has_value());
    open_ready(test_window("film"));
    auto still = eval("pet", "return await window.__tulvTest.invoke('echo', {});");
    ASSERT_TRUE(still.has_value()) << still.error();
    EXPECT_EQ((*still)["label"], "pet");
    close_window("film");
    close_window("pet");
}

TEST(ShellWindow, WindowsShareOneWebProcessAndEachKeepsItsLabel) {
    open_ready(test_window("pet"));
    open_ready(test_window("chat"));
    EXPECT_TRUE(pump_until([] { return web_processes() == 1; }, std::chrono::seconds(10)))
        << web_processes() << " web processes";
    // The label comes from the view that sent the command, also when the
    // views share their process.
    for (const std::string label : {"pet", "chat"}) {
        auto echoed = eval(label, "return await window.__tulvTest.invoke('echo', {});");
        ASSERT_TRUE(echoed.has_value()) << echoed.error();
        EXPECT_EQ((*echoed)["label"], label);
    }
    close_chat_as_film_opens();
}

// A closed window whose page is slow to leave (its own pagehide keeps the
// shared web process busy past the five seconds a leaving page gets, as a
// loaded machine does) waits to be ended until the next window's page has
// loaded: the newcomer gets its page and the window that stays answers.
TEST(ShellWindow, AClosedPageSlowToLeaveIsNotEndedWhileTheNextPageLoads) {
    open_ready(test_window("pet"));
    open_ready(test_window("chat"));
    ASSERT_TRUE(eval("chat", "addEventListener('pagehide', () => { const end = Date.now() + 7000; "
                             "while (Date.now() < end) {} }); return true;")
                    .has_value());
    close_chat_as_film_opens();
}

TEST(ShellWindow, PagesLoadAgainWhenTheirWebProcessCrashes) {
    open_ready(test_window("pet"));
    open_ready(test_window("chat"));
    for (const std::string label : {"pet", "chat"})
        ASSERT_TRUE(eval(label, "window.__beforeCrash = true; return true;").has_value());
    const auto processes = web_process_ids();
    ASSERT_EQ(processes.size(), 1u);
    ASSERT_EQ(::kill(processes[0], SIGKILL), 0);
    for (const std::string label : {"pet", "chat"}) {
        const bool fresh = pump_until([&] {
            auto v = eval(label, "return !!window.__tulvTest && !window.__beforeCrash;");
            return v && *v == true;
        });
        ASSERT_TRUE(fresh) << label << " did not load again";
    }
    // The new pages hear events and reach the core.
    shell().emit_to("chat", "test-event", R"("after the crash")");
    EXPECT_TRUE(pump_until([&] { return received("chat").size() == 1; }));
    auto echoed = eval("pet", "return await window.__tulvTest.invoke('echo', {});");
    ASSERT_TRUE(echoed.has_value()) << echoed.error();
    EXPECT_EQ((*echoed)["label"], "pet");
    close_window("pet");
    close_window("chat");
}

TEST(ShellWindow, AHandlerThatThrowsAnswersThePageWithAnError) {
    open_ready(test_window("pet"));
    for (const std::string command : {"throw-error", "throw-value"}) {
        SCOPED_TRACE(command);
        auto answer = eval("pet", "try { await window.__tulvTest.invoke('" + command +
                                      "'); return 'resolved'; } catch (e) { return e; }");
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ(*answer, "命令执行失败：" + command);
    }
    auto echoed = eval("pet", "return await window.__tulvTest.invoke('echo', {n: 2});");
    ASSERT_TRUE(echoed.has_value()) << echoed.error();
    EXPECT_EQ((*echoed)["body"], (json{{"n", 2}}));
    close_window("pet");
}

TEST(ShellWindow, EventsReachThePageAndPassBetweenPages) {
    open_ready(test_window("pet"));
    open_ready(test_window("chat"));
    shell().emit_to("chat", "test-event", R"({"n":1})");
    shell().emit("test-event", R"("to all")");
    ASSERT_TRUE(pump_until([&] { return received("chat").size() == 2 && received("pet").size() == 1; }));
    EXPECT_EQ(received("chat"), json::parse(R"([{"event":"test-event","payload":{"n":1}},
                                                {"event":"test-event","payload":"to all"}])"));

    // emitTo from one page to another, without the core.
    auto sent = eval("pet", "await window.__tulvTest.emitTo('chat', 'test-event', {from: 'pet'}); return true;");
    ASSERT_TRUE(sent.has_value()) << sent.error();
    ASSERT_TRUE(pump_until([&] { return received("chat").size() == 3; }));
    EXPECT_EQ(received("chat")[2]["payload"], (json{{"from", "pet"}}));

    // One storage for every window of the app origin.
    ASSERT_TRUE(eval("pet", "localStorage.setItem('tulv.test', 'shared'); return true;").has_value());
    EXPECT_EQ(*eval("chat", "return localStorage.getItem('tulv.test');"), "shared");

    // The chat window is granted no emit_to.
    auto refused = eval("chat", "try { await window.__tulvTest.emitTo('pet', 'test-event', 1); return 'sent'; } "
                                "catch (e) { return e; }");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, "窗口 chat 无权调用 plugin:event|emit_to。");
    close_window("pet");
    close_window("chat");
}

TEST(ShellWindow, EventsSentBeforeReadinessArriveAfterItInOrder) {
    ASSERT_TRUE(shell().create_window(test_window("film")).has_value());
    for (int i = 0; i < 5; ++i) shell().emit_to("film", "test-event", std::to_string(i));
    ASSERT_TRUE(pump_until([&] { return received("film").size() == 5; }));
    json want = json::array();
    for (int i = 0; i < 5; ++i) want.push_back(json{{"event", "test-event"}, {"payload", i}});
    EXPECT_EQ(received("film"), want);
    close_window("film");
}

TEST(ShellWindow, RefusesNoCorsAndForeignDocuments) {
    open_ready(test_window("pet"));
    auto before = harness().invokes.size();
    auto no_cors = eval("pet", "const r = await fetch('ipc://localhost/echo', {method: 'POST', mode: 'no-cors', "
                               "body: '{}'}); return r.type;");
    ASSERT_TRUE(no_cors.has_value()) << no_cors.error();
    // Without its header the request never reaches the core.
    auto missing_header = eval("pet", "const r = await fetch('ipc://localhost/echo', {method: 'POST', "
                                      "headers: {'Content-Type': 'application/json'}, body: '{}'}); "
                                      "return [r.status, await r.json()];");
    ASSERT_TRUE(missing_header.has_value()) << missing_header.error();
    EXPECT_EQ(*missing_header, json::parse(R"([403, {"error": "调用缺少必需的请求头。"}])"));

    // A document of another origin, even with the header, is refused.
    WindowOptions foreign = test_window("pin-1");
    foreign.url = "data:text/html,<p>foreign</p>";
    ASSERT_TRUE(shell().create_window(foreign).has_value());
    ASSERT_TRUE(pump_until([&] {
        auto loaded = eval("pin-1", "return document.readyState === 'complete' && location.protocol;");
        return loaded && *loaded == "data:";
    })) << "the foreign document never loaded";
    auto from_foreign = eval("pin-1", "try { const r = await fetch('ipc://localhost/echo', {method: 'POST', "
                                      "headers: {'X-Tulv-Invoke': '1'}, body: '{}'}); return r.status; } "
                                      "catch (e) { return 'blocked'; }");
    ASSERT_TRUE(from_foreign.has_value()) << from_foreign.error();
    EXPECT_TRUE(*from_foreign == 403 || *from_foreign == "blocked") << *from_foreign;
    auto bridge_there = eval("pin-1", "return typeof window.__TULV__;");
    ASSERT_TRUE(bridge_there.has_value());
    EXPECT_EQ(*bridge_there, "undefined");
    EXPECT_EQ(harness().invokes.size(), before);
    close_window("pin-1");
    close_window("pet");
}

TEST(ShellWindow, AppSchemeServesRangesPolicyAndMissingAssets) {
    open_ready(test_window("pet"));
    auto answers = eval("pet", R"(
        const get = async (path, range) => {
          const r = await fetch(path, range ? {headers: {Range: range}} : {});
          const body = await r.arrayBuffer();
          return {status: r.status, length: body.byteLength, range: r.headers.get('content-range'),
                  policy: r.headers.get('content-security-policy'), type: r.headers.get('content-type')};
        };
        const script = document.querySelector('script[src]').getAttribute('src');
        const whole = await get('/index.html');
        return {
          whole, script: await get(script),
          first: await get('/index.html', 'bytes=0-9'),
          suffix: await get('/index.html', 'bytes=-5'),
          past: await get('/index.html', 'bytes=99999999-'),
          missing: await get('/assets/missing-00000000.js'),
          page: await get('/some/view'),
        };)");
    ASSERT_TRUE(answers.has_value()) << answers.error();
    const auto& a = *answers;
    auto total = a["whole"]["length"].get<int>();
    EXPECT_EQ(a["whole"]["status"], 200);
    EXPECT_EQ(a["whole"]["type"], "text/html");
    auto policy = a["whole"]["policy"].get<std::string>();
    EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-"), std::string::npos) << policy;
    EXPECT_NE(policy.find("media-src 'self' " + shell().media_origin()), std::string::npos) << policy;
    EXPECT_EQ(policy.find("127.0.0.1:*"), std::string::npos) << policy;
    // One hash for every script of the embedded build.
    auto table = shell::web_assets::embedded_asset_table();
    auto scripts = std::ranges::count_if(table.entries, [](const auto& e) { return e.key.ends_with(".js"); });
    std::size_t hashes = 0;
    for (auto at = policy.find("'sha256-"); at != std::string::npos; at = policy.find("'sha256-", at + 1)) ++hashes;
    EXPECT_GE(scripts, 2);
    EXPECT_EQ(hashes, static_cast<std::size_t>(scripts));
    EXPECT_EQ(a["script"]["status"], 200);
    EXPECT_EQ(a["script"]["type"], "text/javascript");
    EXPECT_TRUE(a["script"]["policy"].is_null());
    EXPECT_EQ(a["first"]["status"], 206);
    EXPECT_EQ(a["first"]["length"], 10);
    EXPECT_EQ(a["first"]["range"], "bytes 0-9/" + std::to_string(total));
    EXPECT_EQ(a["suffix"]["status"], 206);
    EXPECT_EQ(a["suffix"]["range"], "bytes " + std::to_string(total - 5) + "-" + std::to_string(total - 1) + "/" +
                                        std::to_string(total));
    EXPECT_EQ(a["past"]["status"], 416);
    EXPECT_EQ(a["past"]["length"], 0);
    EXPECT_EQ(a["past"]["range"], "bytes */" + std::to_string(total));
    EXPECT_EQ(a["missing"]["status"], 404);
    EXPECT_EQ(a["page"]["status"], 200);
    EXPECT_EQ(a["page"]["type"], "text/html");
    close_window("pet");
}

TEST(ShellWindow, PagesCannotLeaveTheAppOrigin) {
    open_ready(test_window("pet"));
    testing::ProcessLogTail log;
    // A reachable page (the media server answers every address).
    auto moved = eval("pet", "location.href = " + json(shell().media_origin() + "/elsewhere").dump() + "; return true;");
    ASSERT_TRUE(moved.has_value()) << moved.error();
    // The shell's answer to the navigation: refused, and so logged.
    ASSERT_TRUE(pump_until([&] {
        log::flush_log();
        return std::ranges::any_of(log.lines(), [](const std::string& line) {
            const auto record = json::parse(line, nullptr, false);
            return record.is_object() && record.value("event", "") == "navigation_refused" &&
                   record["data"].value("uri", "").ends_with("/elsewhere");
        });
    })) << "no navigation_refused for the page's move";
    auto where = eval("pet", "return [location.href, !!window.__tulvTest];");
    ASSERT_TRUE(where.has_value()) << where.error();
    EXPECT_EQ(*where, json::parse(R"(["tulv://localhost/index.html?view=test", true])"));
    close_window("pet");
}

TEST(ShellWindow, ScreenshotOfTheTestWindowIsNotBlank) {
    auto options = test_window("game", 320, 200);
    options.background = Rgba{255, 255, 255, 255};
    // The page's red box and the window's white background.
    auto shot = show_and_shoot(options, {50, 60}, "shell-window-screenshot.png", [](const ScreenShot& s) {
        return s.pixel(40, 30)[0] > 180 && s.pixel(40, 30)[1] < 100 && s.pixel(300, 180)[1] > 200;
    });
    ASSERT_TRUE(shot->valid());
    auto box = shot->pixel(40, 30);
    auto outside = shot->pixel(300, 180);
    EXPECT_GT(box[0], 180) << "box " << rgb(box);
    EXPECT_LT(box[1], 100) << "box " << rgb(box);
    EXPECT_GT(outside[1], 200) << "outside " << rgb(outside);
    close_window("game");
}

// A compositing manager and an opaque blue window at `at`: a transparent
// window in front of it shows blue wherever it draws nothing.
class BlueBehind {
public:
    BlueBehind(PhysicalPosition at, int width, int height) {
        // The shell first: it opens the suite's own display, which the
        // compositor and the window must use.
        (void)shell();
        char program[] = "xcompmgr";
        char flag[] = "-n";
        char* argv[] = {program, flag, nullptr};
        if (posix_spawnp(&m_compositor, program, nullptr, nullptr, argv, environ) != 0) {
            m_compositor = 0;
            ADD_FAILURE() << "xcompmgr did not start (scripts/setup installs it)";
            return;
        }
        // GDK sees the compositing manager take the screen's selection.
        if (!pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()); }))
            ADD_FAILURE() << "xcompmgr did not take the screen";
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(m_window), width, height);
        gtk_window_move(GTK_WINDOW(m_window), at.x, at.y);
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, "window { background: rgb(0, 0, 255); }", -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(m_window), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        // Drawn on the screen: the pictures below wait for the blue.
        gtk_widget_show(m_window);
    }
    ~BlueBehind() {
        if (m_window) gtk_widget_destroy(m_window);
        if (m_compositor == 0) return;
        kill(m_compositor, SIGTERM);
        waitpid(m_compositor, nullptr, 0);
    }
    BlueBehind(const BlueBehind&) = delete;
    BlueBehind& operator=(const BlueBehind&) = delete;
    bool ready() const { return m_compositor != 0; }

private:
    pid_t m_compositor = 0;
    GtkWidget* m_window = nullptr;
};

// A transparent test window that stays above the blue one.
WindowOptions transparent_test_window(std::string label, int width, int height) {
    auto options = test_window(std::move(label), width, height);
    options.transparent = true;
    options.always_on_top = true;
    return options;
}

TEST(ShellWindow, TransparentAreasShowWhatLiesBehindUnderACompositor) {
    BlueBehind behind({400, 300}, 320, 200);
    ASSERT_TRUE(behind.ready());
    auto shot = show_and_shoot(transparent_test_window("update", 320, 200), {400, 300},
                               "shell-transparent-screenshot.png", [](const ScreenShot& s) {
                                   return s.pixel(40, 30)[0] > 180 && s.pixel(300, 180)[2] > 200 &&
                                          s.pixel(300, 180)[0] < 60;
                               });
    ASSERT_TRUE(shot->valid());
    auto box = shot->pixel(40, 30);
    auto clear = shot->pixel(300, 180);
    EXPECT_GT(box[0], 180) << "box " << rgb(box);
    EXPECT_GT(clear[2], 200) << "transparent area " << rgb(clear);
    EXPECT_LT(clear[0], 60) << "transparent area " << rgb(clear);
    close_window("update");
}

// An idle clip packs its opacity beside its colour: a green picture whose
// matte is white only in a 50 px square in the middle of 100 px. Drawn over
// the blue window, the square is green and the rest of its stage blue.
TEST(ShellWindow, IdleClipDrawsItsColourOnlyWhereItsMatteIsOpaque) {
    testing::TempDir dir;
    auto mp4 = (dir / "idle.mp4").string();
    ASSERT_TRUE(run_program({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             "color=c=0x00ff00:s=100x100:r=25:d=2", "-f", "lavfi", "-i",
                             "color=c=black:s=100x100:r=25:d=2", "-f", "lavfi", "-i",
                             "color=c=white:s=50x50:r=25:d=2", "-filter_complex", "[1][2]overlay=25:25[m];[0][m]hstack",
                             "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-movflags",
                             "+faststart", mp4}))
        << "ffmpeg failed (scripts/setup installs it)";
    shell().allow_asset_file(mp4);
    BlueBehind behind({400, 300}, 400, 300);
    ASSERT_TRUE(behind.ready());
    const auto options = transparent_test_window("idle", 400, 300);
    open_ready(options);
    ASSERT_TRUE(shell().set_position("idle", {400, 300}).has_value());
    // The stage sits clear of the page's red box, its picture empty.
    auto played = eval("idle",
                       "const style = document.createElement('style');"
                       "style.textContent = '#t-stage { position: absolute; left: 240px; top: 150px; width: 100px;"
                       "  height: 100px; } #t-stage > * { position: absolute; inset: 0; width: 100%; height: 100%; }';"
                       "document.head.append(style);"
                       "const stage = document.createElement('div'); stage.id = 't-stage';"
                       "const still = document.createElement('img'); still.alt = ''; still.className = 't-still';"
                       "stage.append(still); document.body.append(stage);"
                       "return await window.__tulvTest.playIdleClip(window.__tulvTest.convertFileSrc(" +
                           json(mp4).dump() + ", 'asset'), '#t-stage');");
    ASSERT_TRUE(played.has_value()) << played.error();
    ASSERT_EQ(*played, "live");
    auto marks = eval("idle", "const c = document.querySelector('#t-stage canvas');"
                              "return [c.className, document.getElementById('t-stage').className];");
    ASSERT_TRUE(marks.has_value()) << marks.error();
    EXPECT_EQ(*marks, (json{"idle-canvas t-still is-live", "is-idle"}));
    struct Spot { const char* what; int x, y; bool clip; };
    const Spot spots[] = {
        {"inside the matte", 290, 200, true},
        {"matte edge inside", 270, 180, true},
        {"stage corner", 245, 155, false},
        {"stage edge", 335, 200, false},
        {"beside the stage", 360, 200, false},
    };
    auto right = [](const Spot& spot, std::array<int, 3> p) {
        return spot.clip ? p[1] > 180 && p[2] < 80 : p[2] > 200 && p[1] < 60;
    };
    // The clip's frames reach the screen a while after it went live.
    const auto shot = shoot_when({400, 300}, int(options.size.width), int(options.size.height),
                                 "shell-idle-clip-screenshot.png", [&](const ScreenShot& s) {
                                     return std::ranges::all_of(spots, [&](const Spot& spot) {
                                         return right(spot, s.pixel(spot.x, spot.y));
                                     });
                                 });
    ASSERT_TRUE(shot->valid());
    for (const auto& spot : spots) {
        SCOPED_TRACE(spot.what);
        const auto p = shot->pixel(spot.x, spot.y);
        if (spot.clip) {
            EXPECT_GT(p[1], 180) << rgb(p);
            EXPECT_LT(p[2], 80) << rgb(p);
        } else {
            EXPECT_GT(p[2], 200) << rgb(p);
            EXPECT_LT(p[1], 60) << rgb(p);
        }
    }
    close_window("idle");
}

// The top-level X window whose name is `title`, searched among the root's
// children (no window manager reparents them here).
Window find_x_window(Display* display, const std::string& title) {
    ::Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    ::Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

std::vector<std::string> net_wm_state(Display* display, ::Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> out;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) != Success)
        return out;
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(display, atoms[i]);
        out.emplace_back(name);
        XFree(name);
    }
    if (data) XFree(data);
    return out;
}

TEST(ShellWindow, StateHintsAreOnTheWindowWhenItIsFirstMapped) {
    auto pet = shell::config::pet_window();
    pet.label = "entrance-1";
    pet.url = "index.html?view=test";
    pet.title = "tulv-hints-test";
    open_ready(pet);
    ASSERT_TRUE(shell().show("entrance-1").has_value());
    // Mapped on the server: what it carried when it was mapped is there.
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    ::Window window = 0;
    ASSERT_TRUE(pump_until([&] {
        gdk_display_sync(gdk_display_get_default());
        window = find_x_window(display, "tulv-hints-test");
        XWindowAttributes attributes{};
        return window != 0 && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    })) << "the window was never mapped";
    auto state = net_wm_state(display, window);
    for (const char* want : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_NE(std::ranges::find(state, want), state.end()) << want;
    XWMHints* hints = XGetWMHints(display, window);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE((hints->flags & InputHint) && !hints->input) << "the pet window must not take the focus";
    XFree(hints);
    close_window("entrance-1");
}

TEST(ShellWindow, WindowOperationsAndEvents) {
    std::vector<WindowEvent> events;
    shell().set_window_event_handler([&](WindowEvent& e) {
        events.push_back(e);
        if (e.kind == WindowEventKind::close_requested && e.label == "login") e.prevent_close = true;
    });
    auto options = test_window("login", 300, 200);
    options.min_size = LogicalSize{200, 150};
    open_ready(options);
    ASSERT_TRUE(shell().set_position("login", {120, 80}).has_value());
    ASSERT_TRUE(shell().set_size("login", {360, 240}).has_value());
    ASSERT_TRUE(pump_until([&] {
        auto p = shell().outer_position("login");
        auto s = shell().inner_size("login");
        return p && *p == PhysicalPosition{120, 80} && s && *s == PhysicalSize{360, 240};
    }));
    EXPECT_TRUE(std::ranges::any_of(events, [](auto& e) { return e.kind == WindowEventKind::moved; }));
    EXPECT_TRUE(std::ranges::any_of(events, [](auto& e) { return e.kind == WindowEventKind::resized; }));
    EXPECT_EQ(*shell().scale_factor("login"), 1.0);
    // The minimum size holds against a smaller request.
    ASSERT_TRUE(shell().set_size("login", {100, 100}).has_value());
    pump_until([&] {
        auto s = shell().inner_size("login");
        return s && *s == PhysicalSize{200, 150};
    });
    auto shrunk = shell().inner_size("login");
    ASSERT_TRUE(shrunk.has_value());
    EXPECT_EQ(*shrunk, (PhysicalSize{200, 150}));
    EXPECT_TRUE(shell().set_input_shape("login", {{0, 0, 50, 50}}).has_value());
    EXPECT_TRUE(shell().set_ignore_cursor_events("login", true).has_value());
    EXPECT_TRUE(shell().set_visible_shape("login", {{0, 0, 100, 100}}).has_value());
    EXPECT_TRUE(shell().set_focusable("login", false).has_value());
    EXPECT_TRUE(shell().hide("login").has_value());
    EXPECT_EQ(*shell().is_visible("login"), false);
    // The record other threads read follows at once.
    EXPECT_EQ(shell().known_visibility("login"), std::optional<bool>(false));
    EXPECT_TRUE(shell().show("login").has_value());
    EXPECT_EQ(shell().known_visibility("login"), std::optional<bool>(true));
    EXPECT_FALSE(shell().known_visibility("nobody").has_value());

    // A close the handler prevents leaves the window; an unknown label fails.
    ASSERT_TRUE(shell().close("login").has_value());
    // The handler's answer is taken as the request is handled: the window
    // stays or goes before the event's dispatch ends.
    ASSERT_TRUE(pump_until([&] {
        return std::ranges::any_of(events, [](auto& e) { return e.kind == WindowEventKind::close_requested; });
    }));
    auto labels = shell().window_labels();
    EXPECT_TRUE(std::ranges::find(labels, "login") != labels.end());
    EXPECT_TRUE(std::ranges::any_of(events, [](auto& e) { return e.kind == WindowEventKind::close_requested; }));
    EXPECT_FALSE(shell().show("nobody").has_value());

    auto monitors = shell().monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_GT(monitors.front().size.width, 0);
    EXPECT_FALSE(shell().left_button_down());
    shell().set_window_event_handler([&](WindowEvent& e) { events.push_back(e); });
    close_window("login");
    EXPECT_TRUE(std::ranges::any_of(events, [](auto& e) { return e.kind == WindowEventKind::destroyed; }));
    EXPECT_FALSE(shell().known_visibility("login").has_value());
    shell().set_window_event_handler({});
}

TEST(ShellWindow, MediaServerPlaysAnMp4AndRefusesWrongTokenOrHost) {
    testing::TempDir dir;
    auto mp4 = (dir / "clip.mp4").string();
    ASSERT_TRUE(run_program({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=size=320x240:rate=25", "-t", "3", "-c:v", "libx264", "-profile:v", "baseline",
                             "-pix_fmt", "yuv420p", "-movflags", "+faststart", mp4}))
        << "ffmpeg failed (scripts/setup installs it)";
    shell().allow_asset_file(mp4);
    open_ready(test_window("pet"));
    auto url = eval("pet", "return window.__tulvTest.convertFileSrc(" + json(mp4).dump() + ", 'asset');");
    ASSERT_TRUE(url.has_value());
    auto address = url->get<std::string>();
    ASSERT_TRUE(address.starts_with(shell().media_origin() + "/"));

    auto started = eval("pet", "const v = document.createElement('video'); v.id = 't-video'; v.muted = true; "
                               "v.src = " + json(address).dump() + "; document.body.appendChild(v); "
                               "try { await v.play(); return 'playing'; } catch (e) { return String(e); }");
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(*started, "playing");
    bool advanced = pump_until([&] {
        auto t = eval("pet", "return document.getElementById('t-video').currentTime;");
        return t && t->is_number() && t->get<double>() > 0.5;
    });
    EXPECT_TRUE(advanced) << eval("pet", "const v = document.getElementById('t-video'); "
                                         "return [v.currentTime, v.error && v.error.code, v.readyState];")
                                 ->dump();

    auto origin = shell().media_origin();
    auto host = origin.substr(std::string("http://").size());
    auto path = address.substr(origin.size());
    auto [head, body] = http_get(origin, path, host, "Range: bytes=0-99\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 206")) << head;
    EXPECT_NE(head.find("Access-Control-Allow-Origin: tulv://localhost"), std::string::npos) << head;
    EXPECT_EQ(body.size(), 100u);

    auto wrong_token = path;
    wrong_token[1] = wrong_token[1] == 'a' ? 'b' : 'a';
    EXPECT_TRUE(http_get(origin, wrong_token, host).first.starts_with("HTTP/1.1 403"));
    EXPECT_TRUE(http_get(origin, path, "localhost:" + origin.substr(origin.rfind(':') + 1)).first.starts_with(
        "HTTP/1.1 403"));
    close_window("pet");
}

TEST(ShellWindow, HlsStreamPlaysThroughHlsJs) {
    testing::TempDir dir;
    auto playlist = (dir / "index.m3u8").string();
    ASSERT_TRUE(run_program({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=size=320x240:rate=25", "-t", "4", "-c:v", "libx264", "-profile:v", "baseline",
                             "-pix_fmt", "yuv420p", "-g", "25", "-f", "hls", "-hls_time", "1", "-hls_playlist_type",
                             "vod", "-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4",
                             "-hls_segment_filename", (dir / "part-%d.m4s").string(), playlist}))
        << "ffmpeg failed (scripts/setup installs it)";
    auto folder = dir.path();
    shell().register_stream_route(
        "/hls-test/",
        [folder](StreamRequest request, StreamResponder answer) {
            auto name = request.path.substr(std::string("/hls-test/").size());
            if (name.find('/') != std::string::npos) return answer(protocol_text_error(404, "找不到该资源。"));
            FileAnswerRequest file;
            file.path = folder / name;
            file.range = request.range;
            file.caps = kCachedVideoCaps;
            file.sniff = [name](std::string_view head) { return std::string(media_content_type(name, head)); };
            answer(serve_file_range(file));
        },
        kCachedVideoCaps);
    open_ready(test_window("pet"));
    auto started = eval("pet", "const v = document.createElement('video'); v.id = 't-hls'; v.muted = true; "
                               "document.body.appendChild(v); "
                               "await window.__tulvTest.playHls(window.__tulvTest.convertFileSrc("
                               "'hls-test/index.m3u8', 'stream'), v); v.play().catch(() => {}); return true;");
    ASSERT_TRUE(started.has_value()) << started.error();
    bool advanced = pump_until([&] {
        auto t = eval("pet", "return document.getElementById('t-hls').currentTime;");
        return t && t->is_number() && t->get<double>() > 0.5;
    });
    EXPECT_TRUE(advanced) << eval("pet", "const v = document.getElementById('t-hls'); "
                                         "return [v.currentTime, v.error && v.error.code, v.readyState];")
                                 ->dump();
    close_window("pet");
}

// A window opened hidden is hidden to its page too (WebKit draws it no
// frames, so a page that waited for frames would never say it is ready); once
// shown and focused (what `login_ready` does) its page has the keyboard. A
// window that opens visible takes the keyboard at once.
TEST(ShellWindow, AWindowNotShownYetIsHiddenToItsPageAndShownWindowsTakeTheKeyboard) {
    auto hidden = test_window("login");
    hidden.visible = false;
    open_ready(hidden);
    EXPECT_EQ(eval("login", "return document.visibilityState;").value_or(json()), "hidden");
    ASSERT_TRUE(shell().show("login").has_value());
    ASSERT_TRUE(shell().focus("login").has_value());
    auto page_state = [](const std::string& label) {
        return eval(label, "return [document.visibilityState, document.hasFocus()];").value_or(json());
    };
    const json shown_with_keyboard = json::array({"visible", true});
    EXPECT_TRUE(pump_until([&] { return page_state("login") == shown_with_keyboard; })) << page_state("login");

    open_ready(test_window("chat"));
    EXPECT_TRUE(pump_until([&] { return page_state("chat") == shown_with_keyboard; })) << page_state("chat");
    close_window("chat");
    close_window("login");
}

// Run the storage child; its answer, or why there is none.
Result<json> run_storage_child(const fs::path& dir, const fs::path& out, std::optional<std::string> value) {
    std::string exe = fs::read_symlink("/proc/self/exe");
    std::vector<std::string> extra{std::string(kStorageChildEnv) + "=" + dir.string(),
                                   "TULV_SHELL_TEST_OUT=" + out.string()};
    if (value) extra.push_back("TULV_SHELL_TEST_VALUE=" + *value);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (auto& e : extra) env.push_back(e.data());
    env.push_back(nullptr);
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()) != 0) return fail("cannot start");
    // The child gives up by itself once its page has not mounted within the
    // page's limit; before that it starts a sanitizer build, its shell and
    // a web process of its own, which a loaded machine takes tens of
    // seconds for.
    int status = -1;
    if (!pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kPageMountLimit + std::chrono::seconds(60))) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return fail("the child did not end");
    }
    if (!WIFEXITED(status)) return fail("the child ended by signal " + std::to_string(WTERMSIG(status)));
    if (const int code = WEXITSTATUS(status); code != 0) {
        static const char* const kWhy[] = {"", "", "", "its shell did not start", "its window was refused",
                                           "its page did not mount", "its script failed"};
        return fail("the child failed (" + std::to_string(code) + "): " + (code < 7 ? kWhy[code] : "unknown"));
    }
    return json::parse(testing::read_text(out), nullptr, false);
}

TEST(ShellWindow, LocalStorageOutlivesARestartInAPrivateFolder) {
    (void)harness();  // the private display
    testing::TempDir dir;
    const auto web = dir / "webview";
    // Made earlier with a wider mode: the shell narrows it.
    fs::create_directories(web);
    fs::permissions(web, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    auto stored = run_storage_child(web, dir / "out.json", "kept across starts");
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(*stored, true);
    for (const auto& folder : {web, web / "data", web / "cache"})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    auto read = run_storage_child(web, dir / "out.json", std::nullopt);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, "kept across starts");
}

// A page's microphone request is answered from the stored consent and never
// becomes a prompt: refused before the player allowed it, granted after and
// in the next run, video refused whatever is stored. The capture device is
// the silent source of the test run's own PulseAudio daemon
// (scripts/with-audio). Each step asks from a page of its own: WebKit
// refuses a page's second request once it refused the first.
TEST(ShellWindow, TheMicrophoneFollowsTheStoredConsent) {
    testing::TempDir root;
    const auto file = voice::WebPermissions::file_in(root.path());
    auto store = std::make_unique<voice::WebPermissions>(file);
    std::vector<PermissionAsk> asks;
    shell().set_permission_handler([&](const PermissionAsk& ask) {
        asks.push_back(ask);
        return allow_permission_request(ask, store->microphone_allowed(shell::config::kAppOrigin));
    });
    int pages = 0;
    const auto ask = [&](const std::string& constraints) {
        const std::string label = "microphone-" + std::to_string(++pages);
        open_ready(test_window(label));
        auto answer = eval(label, "try { const s = await navigator.mediaDevices.getUserMedia(" + constraints +
                                      "); s.getTracks().forEach((t) => t.stop()); return 'granted'; } "
                                      "catch (e) { return e.name; }");
        (void)shell().close(label);
        return answer ? answer->dump() : "error: " + answer.error();
    };
    EXPECT_EQ(ask("{audio: true}"), R"("NotAllowedError")");
    ASSERT_TRUE(store->allow_microphone(shell::config::kAppOrigin));
    EXPECT_EQ(ask("{audio: true}"), R"("granted")");
    store = std::make_unique<voice::WebPermissions>(file);
    EXPECT_EQ(ask("{audio: true}"), R"("granted")");
    EXPECT_NE(ask("{video: true}"), R"("granted")");
    EXPECT_NE(ask("{audio: true, video: true}"), R"("granted")");
    shell().set_permission_handler({});
    // Every audio request came to the handler from its own window.
    const auto audio = std::ranges::count_if(asks, [](const PermissionAsk& a) {
        return a.kind == PermissionAskKind::audio_capture && a.label.starts_with("microphone-");
    });
    EXPECT_GE(audio, 3);
}

TEST(ShellWindow, SecondStartForwardsItsDeepLink) {
    open_ready(test_window("pet"));
    auto link = shell::config::deep_link_scheme() + "://connect?session_uri=abc";
    std::string exe = fs::read_symlink("/proc/self/exe");
    std::string id_env = std::string(kSecondInstanceEnv) + "=" + app_id();
    std::string link_env = "TULV_SHELL_TEST_LINK=" + link;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(id_env.data());
    env.push_back(link_env.data());
    env.push_back(nullptr);
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int status = -1;
    // The first instance answers the second over D-Bus while it waits.
    ASSERT_TRUE(pump_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30)));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(pump_until([&] { return !harness().deep_links.empty(); }));
    EXPECT_EQ(harness().deep_links.back(), std::vector<std::string>{link});
    ASSERT_TRUE(pump_until([&] { return received("pet").size() == 1; }));
    EXPECT_EQ(received("pet")[0], (json{{"event", "deep-link://new-url"}, {"payload", json::array({link})}}));
    close_window("pet");
}

}  // namespace
}  // namespace tulv::shell
