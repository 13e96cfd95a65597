#include "support/test_helpers.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/read_file.h"
#include "log/logger.h"

namespace tulv::testing {

std::string show(const Result<>& result) { return result ? "ok" : "error: " + result.error(); }

std::string show(const Result<std::string>& result) {
    return result ? "ok: " + *result : "error: " + result.error();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tulv-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    const auto* unit = ::testing::UnitTest::GetInstance();
    if (std::getenv("TULV_KEEP_FAILED_TEMP") && unit && !unit->Passed()) {
        std::fprintf(stderr, "kept after a failure: %s\n", m_path.c_str());
        return;
    }
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path source_tree() {
    const char* source = std::getenv("TULV_SOURCE_DIR");
    if (source && *source) return source;
    ADD_FAILURE() << "TULV_SOURCE_DIR must name the source tree";
    return ".";
}

std::string read_text(const std::filesystem::path& path) { return tulv::read_file(path).value_or(""); }

bool run_command(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string file_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return bytes;
}

std::string command_output(const std::string& command, int seconds) {
    std::string out;
    std::FILE* pipe = ::popen(("timeout " + std::to_string(seconds) + " " + command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

ProcessLogTail::ProcessLogTail() {
    static const TempDir folder;
    log::set_process_logger(log::Logger(folder.path(), "process"));
    m_file = log::process_logger()->log_dir() / "app.jsonl";
    // Lines queued before this point are not "since".
    log::flush_log();
    m_skip = read_lines(m_file).size();
}

std::vector<std::string> ProcessLogTail::lines() const {
    auto all = read_lines(m_file);
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(m_skip, all.size())));
    return all;
}

std::vector<std::string> ProcessLogTail::unreadable_json() const {
    log::flush_log();
    std::vector<std::string> out;
    for (const auto& line : lines()) {
        const auto record = nlohmann::json::parse(line);
        if (record.value("event", "") != "json_unreadable") continue;
        const auto& data = record["data"];
        out.push_back(data.value("what", "") + ": " + data.value("reason", ""));
    }
    return out;
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<std::string> tree_of(const std::filesystem::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}

void write_script(const std::filesystem::path& path, const std::string& body, std::filesystem::perms mode) {
    write_file(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, mode);
}

bool process_gone(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) return true;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace tulv::testing
