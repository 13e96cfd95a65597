// A file written from start to end: created (or truncated) without following
// a link, written whole, closed with its error reported. The descriptor is
// closed with the object on every path. Blocking; one thread at a time.
#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

#include "base/result.h"

namespace tulv::components {

class OutFile {
public:
    // The error is the system's text of the cause.
    static Result<OutFile> create(const std::filesystem::path& path, mode_t mode);
    OutFile(OutFile&& other) noexcept;
    OutFile& operator=(OutFile&&) = delete;
    OutFile(const OutFile&) = delete;
    ~OutFile();

    Result<> write(std::string_view bytes);
    Result<> close();

private:
    explicit OutFile(int fd) : m_fd(fd) {}
    int m_fd;
};

}  // namespace tulv::components
