#include "base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/fd.h"
#include "base/text.h"
#include "base/threads.h"

namespace tulv {
namespace {

enum class Missing { error, none };

Result<std::optional<std::string>> read_whole(const std::filesystem::path& path, std::size_t max_bytes,
                                              Missing missing) {
    // Any file may sit on a slow or network disk, however small it is.
    threads::assert_may_block("reading a whole file");
    // Without O_NONBLOCK, opening a pipe would wait for a writer before the
    // type check below could refuse it; regular files ignore the flag.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const int code = errno;
        if (code == ENOENT && missing == Missing::none) return std::optional<std::string>();
        return fail(text::errno_text(code));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(text::errno_text(errno));
    if (S_ISDIR(info.st_mode)) return fail(text::errno_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");

    std::string content;
    // The size is only a hint: the file may grow or shrink while it is read,
    // and files under /proc report none.
    if (info.st_size > 0) content.reserve(std::min(static_cast<std::size_t>(info.st_size), max_bytes));
    char buffer[16384];
    for (;;) {
        const auto n = read_some(fd.get(), buffer);
        if (!n) return fail(text::errno_text(n.error()));
        if (*n == 0) break;
        if (*n > max_bytes - content.size()) return fail("larger than " + std::to_string(max_bytes) + " bytes");
        content.append(buffer, *n);
    }
    return std::optional<std::string>(std::move(content));
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto content = read_whole(path, max_bytes, Missing::error);
    if (!content) return fail(std::move(content).error());
    // Never empty: a missing file is an error here.
    return std::move(content->value());
}

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path, std::size_t max_bytes) {
    return read_whole(path, max_bytes, Missing::none);
}

}  // namespace tulv
