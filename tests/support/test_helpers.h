// Small helpers shared by the tests: printing results, temporary folders,
// reading files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace tulv::testing {

// "ok" / "ok: <value>" / "error: <text>", so table tests compare one string.
std::string show(const Result<>& result);
std::string show(const Result<std::string>& result);

// A fresh folder under the system's temporary folder, removed with the object.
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

std::string read_file(const std::filesystem::path& path);
std::vector<std::string> read_lines(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace tulv::testing
