#include "app/relaunch_exec.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tulv::app {
namespace {

// Kernels before 5.11 know no CLOSE_RANGE_CLOEXEC: the descriptors are
// walked one by one instead. getdents through the directory stream opens a
// descriptor of its own, which is skipped (it ends with closedir).
void mark_each_descriptor() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(folder);
}

}  // namespace

void close_descriptors_at_exec() {
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    mark_each_descriptor();
}

int exec_program(const std::filesystem::path& program, const std::vector<std::string>& arguments, int keep) {
    std::vector<std::string> copies = arguments;
    if (copies.empty()) copies.push_back(program.string());
    std::vector<char*> argv;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    close_descriptors_at_exec();
    if (keep >= 0) ::fcntl(keep, F_SETFD, ::fcntl(keep, F_GETFD) & ~FD_CLOEXEC);
    ::execv(program.c_str(), argv.data());
    return errno;
}

}  // namespace tulv::app
