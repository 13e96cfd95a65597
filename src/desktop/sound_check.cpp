#include "desktop/sound_check.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "base/ascii.h"

namespace tulv::desktop::sound_check {
namespace {

constexpr std::array<std::string_view, 1> kOurExecutables = {"tulv"};
constexpr std::array<std::string_view, 2> kOurPlayerMarks = {"tulv", "webkit"};

}  // namespace

std::span<const std::string_view> our_executables() { return kOurExecutables; }

bool is_our_process(std::int64_t pid, std::int64_t our_pid, std::span<const std::string_view> our_names,
                    const ProcessLookup& lookup) {
    for (int step = 0; step < kAncestorSteps && pid > 0; ++step) {
        if (pid == our_pid) return true;
        const auto entry = lookup(pid);
        if (!entry) return false;
        for (const auto name : our_names)
            if (entry->name == name) return true;
        if (entry->parent <= 0 || entry->parent == pid) return false;
        pid = entry->parent;
    }
    return false;
}

std::vector<PlayingStream> streams_to_measure(const std::vector<PlayingStream>& streams, std::int64_t our_pid,
                                              const ProcessLookup& lookup) {
    std::vector<PlayingStream> out;
    for (const auto& s : streams) {
        if (s.corked || s.muted || s.role == "event") continue;
        if (s.pid && is_our_process(*s.pid, our_pid, our_executables(), lookup)) continue;
        out.push_back(s);
    }
    return out;
}

bool foreign_player_playing(const std::vector<core::NowPlaying>& players) {
    for (const auto& p : players) {
        if (!p.playing) continue;
        const std::string id = ascii::to_lower(p.application);
        bool ours = false;
        for (const auto mark : kOurPlayerMarks) ours = ours || id.find(mark) != std::string::npos;
        if (!ours) return true;
    }
    return false;
}

std::optional<ProcessEntry> read_proc_entry(std::int64_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream stat(dir + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses,
    // so the fields after it start behind the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    ProcessEntry entry;
    if (!(rest >> state >> entry.parent)) return std::nullopt;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(dir + "/exe", error);
    if (!error) {
        entry.name = exe.filename().string();
        if (entry.name.ends_with(" (deleted)")) entry.name.resize(entry.name.size() - 10);
    } else {
        const auto open = text.find('(');
        if (open != std::string::npos && open < close) entry.name = text.substr(open + 1, close - open - 1);
    }
    return entry;
}

bool is_own_process(std::int64_t pid) { return is_our_process(pid, ::getpid(), our_executables(), read_proc_entry); }

}  // namespace tulv::desktop::sound_check
