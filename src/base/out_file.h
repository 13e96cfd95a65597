// A file written from start to end: created (or truncated) without following
// a link, since its name may be predictable, written whole, closed with its
// error reported. The descriptor is closed with the object on every path.
// Errors are the system's text of the cause. Blocking (the writes assert
// it); one thread at a time.
#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

#include "base/fd.h"
#include "base/result.h"

namespace tulv {

class OutFile {
public:
    // What the umask does to `mode`: `exact` sets the mode past it.
    enum class Mode { exact, masked };

    static Result<OutFile> create(const std::filesystem::path& path, mode_t mode, Mode how = Mode::exact);

    Result<> write(std::string_view bytes);
    Result<> close();

private:
    explicit OutFile(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;
};

}  // namespace tulv
