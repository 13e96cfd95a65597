#include "drops/landing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/text.h"
#include "base/utf8.h"

namespace tulv::drops {
namespace {

constexpr std::size_t kMaxNameScalars = 180;
constexpr int kMaxVariant = 9999;

bool replaced_in_names(char32_t c) {
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) return true;
    constexpr std::u32string_view kReserved = U"\"*:<>?|";
    return kReserved.find(c) != std::u32string_view::npos;
}

std::string_view trim_dots(std::string_view text) {
    while (!text.empty() && text.front() == '.') text.remove_prefix(1);
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text;
}

struct Reserved {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
};

// The file system's limit on one name, in bytes (NAME_MAX).
constexpr std::size_t kMaxNameBytes = 255;

// The name of variant `n` (0: the name itself), its stem shortened by whole
// characters when the name would pass the file system's limit: a long name
// in a script of several bytes a character, or a taken name whose " (1)"
// would not fit, still lands.
std::string variant_name(std::string_view stem, std::string_view ext, int n) {
    std::string tail = n > 0 ? " (" + std::to_string(n) + ")" : std::string();
    if (!ext.empty()) tail += "." + std::string(ext);
    const std::size_t room = kMaxNameBytes > tail.size() ? kMaxNameBytes - tail.size() : 0;
    while (stem.size() > room) {
        // The last character goes whole: back over its continuation bytes.
        std::size_t cut = stem.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xc0) == 0x80) --cut;
        stem = stem.substr(0, cut);
    }
    return std::string(stem) + tail;
}

Result<Reserved> reserve(const std::filesystem::path& folder, std::string_view name) {
    const auto [stem, ext] = split_extension(name);
    for (int n = 0; n <= kMaxVariant; ++n) {
        const std::string candidate = n == 0 && name.size() <= kMaxNameBytes ? std::string(name) : variant_name(stem, ext, n);
        const auto path = folder / candidate;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kReceivedFileMode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(text::errno_text(errno));
        }
        struct stat info {};
        const int stated = ::fstat(fd, &info);
        ::close(fd);
        if (stated != 0) return fail(text::errno_text(errno));
        return Reserved{path, info.st_dev, info.st_ino};
    }
    return fail(std::string(kTooManyNames));
}

// Only the empty file this landing made may be replaced: something swapped in
// since (another file, a link) stays as it is.
bool still_ours(const Reserved& reserved) {
    struct stat info {};
    if (::lstat(reserved.path.c_str(), &info) != 0) return false;
    return S_ISREG(info.st_mode) && info.st_size == 0 && info.st_dev == reserved.device &&
           info.st_ino == reserved.inode;
}

// Copies the staged file into the reserved one, which must still be the
// empty file the reservation made (checked on the open descriptor).
Result<> copy_into_reserved(const std::filesystem::path& staged, const Reserved& reserved) {
    const int from = ::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0) return fail(text::errno_text(errno));
    const int to = ::open(reserved.path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    const auto close_both = [&] {
        ::close(from);
        if (to >= 0) ::close(to);
    };
    if (to < 0) {
        const int error = errno;
        close_both();
        return fail(text::errno_text(error));
    }
    struct stat info {};
    if (::fstat(to, &info) != 0 || info.st_dev != reserved.device || info.st_ino != reserved.inode || info.st_size != 0) {
        close_both();
        return fail(text::errno_text(EEXIST));
    }
    std::array<char, 256 * 1024> buffer{};
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close_both();
            return fail(text::errno_text(error));
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                const int error = errno;
                close_both();
                return fail(text::errno_text(error));
            }
            done += w;
        }
    }
    ::close(from);
    if (::close(to) != 0) return fail(text::errno_text(errno));
    return {};
}

}  // namespace

std::string safe_file_name(std::string_view name) {
    const auto cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    std::string cleaned;
    std::size_t pos = 0;
    while (pos < name.size()) {
        const char32_t c = utf8::decode(name, pos);
        utf8::append(cleaned, replaced_in_names(c) ? U'_' : c);
    }
    const std::string_view trimmed = trim_dots(utf8::trim_white_space(cleaned));
    if (trimmed.empty()) return "file";
    return std::string(utf8::take_scalars(trimmed, kMaxNameScalars));
}

std::pair<std::string, std::string> split_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return {std::string(name), ""};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

Result<std::filesystem::path> unique_download_path(const std::filesystem::path& folder, std::string_view name) {
    auto reserved = TRY(reserve(folder, name));
    return reserved.path;
}

bool is_image_name(std::string_view name) {
    const auto slash = name.find_last_of('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    auto [stem, ext] = split_extension(name);
    if (ext.empty() || !utf8::is_valid(ext)) return false;
    std::ranges::transform(ext, ext.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    constexpr std::array<std::string_view, 6> kPictures = {"png", "jpg", "jpeg", "gif", "webp", "bmp"};
    return std::ranges::find(kPictures, ext) != kPictures.end();
}

std::filesystem::path part_file_path(const std::filesystem::path& folder, std::string_view session, std::size_t index) {
    return folder / (".tulv-" + std::string(session) + "-" + std::to_string(index) + ".part");
}

Result<int> create_part_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kReceivedFileMode);
    if (fd < 0) return fail(text::errno_text(errno));
    // The mode passed to open is reduced by the umask; a received file keeps
    // exactly 0644, never more.
    if (::fchmod(fd, kReceivedFileMode) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return fail(text::errno_text(error));
    }
    return fd;
}

std::variant<std::filesystem::path, unsigned> land_received_file(const std::filesystem::path& staged,
                                                                 const std::filesystem::path& folder,
                                                                 std::string_view name) {
    auto reserved = reserve(folder, safe_file_name(name));
    if (!reserved) return 507u;
    // Whatever took the reserved name's place since is not ours to remove.
    if (!still_ours(*reserved)) return 500u;
    if (::rename(staged.c_str(), reserved->path.c_str()) != 0) {
        ::unlink(reserved->path.c_str());
        return 500u;
    }
    return reserved->path;
}

Result<std::filesystem::path> move_staged_file(const std::filesystem::path& staged, const std::filesystem::path& folder,
                                               std::string_view name) {
    const auto reserved = TRY(reserve(folder, safe_file_name(name)));
    if (!still_ours(reserved)) return fail(text::errno_text(EEXIST));
    if (::rename(staged.c_str(), reserved.path.c_str()) == 0) return reserved.path;
    if (auto copied = copy_into_reserved(staged, reserved); !copied) {
        ::unlink(reserved.path.c_str());
        return std::unexpected(std::move(copied).error());
    }
    if (::unlink(staged.c_str()) != 0) return fail(text::errno_text(errno));
    return reserved.path;
}

}  // namespace tulv::drops
