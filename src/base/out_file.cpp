#include "base/out_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/text.h"

namespace tulv {

Result<OutFile> OutFile::create(const std::filesystem::path& path, mode_t mode, Mode how) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return fail(text::errno_text(errno));
    // The umask may have taken bits away; the mode is the caller's choice.
    if (how == Mode::exact && ::fchmod(fd.get(), mode) != 0) return fail(text::errno_text(errno));
    return OutFile(std::move(fd));
}

Result<> OutFile::write(std::string_view bytes) {
    if (auto written = write_all(m_fd.get(), bytes); !written) return fail(text::errno_text(written.error()));
    return {};
}

Result<> OutFile::close() {
    if (const int error = m_fd.close(); error != 0) return fail(text::errno_text(error));
    return {};
}

}  // namespace tulv
