// Small helpers shared by the tests: printing results, temporary folders,
// reading files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace tulv::testing {

// "ok" / "ok: <value>" / "error: <text>", so table tests compare one string.
std::string show(const Result<>& result);
std::string show(const Result<std::string>& result);

// The error of a result, "" when it succeeded.
template <class T>
std::string error_text(const Result<T>& result) {
    return result ? std::string() : result.error();
}

// A fresh folder under the system's temporary folder, removed with the
// object; kept (and its path printed) when `TULV_KEEP_FAILED_TEMP` is set
// and a test of this process has failed by then, so that the logs of a
// program that misbehaved under load can be read afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The process-wide log (`log::log_process_event`), which is set once per
// process: to a folder that lasts as long as the process, unless something
// set it before. Lists the events written to it since this object was made.
class ProcessLogTail {
public:
    ProcessLogTail();
    // The lines written since, as they are in the file.
    std::vector<std::string> lines() const;
    // The texts that did not read as JSON since ("json_unreadable"), each as
    // "<what>: <reason>", once the queued lines are written.
    std::vector<std::string> unreadable_json() const;

private:
    std::filesystem::path m_file;
    std::size_t m_skip = 0;
};

// The source tree, which CTest names in $TULV_SOURCE_DIR; a test that runs
// without it fails, and reads from the working folder.
std::filesystem::path source_tree();
// The whole file, or "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);
// What a shell command prints on its standard output; it is ended after
// `seconds` (10 unless told).
std::string command_output(const std::string& command, int seconds = 10);
// Whether a shell command ran and exited with 0.
bool run_command(const std::string& command);
// A file of every byte value, `size` long.
std::string file_bytes(std::size_t size);

// Whether the process is gone (a zombie waiting for its reaper counts).
bool process_gone(int pid);
std::vector<std::string> read_lines(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
// Every path under `root`, relative to it, sorted; links are not followed.
std::vector<std::string> tree_of(const std::filesystem::path& root);
// A shell script ("#!/bin/sh" and the body) with the given mode, its folders made.
void write_script(const std::filesystem::path& path, const std::string& body,
                  std::filesystem::perms mode = std::filesystem::perms(0755));

}  // namespace tulv::testing
