#include "voice/engine_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/record_json.h"
#include "base/read_file.h"
#include "base/utf8.h"
#include "components/digests.h"

namespace tulv::voice {
namespace {

constexpr std::size_t kPiece = 65536;
constexpr std::string_view kFilesKey = "files";

bool plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Result<> verify_one(const std::filesystem::path& folder, const std::string& name, const std::string& digest,
                    std::string& buffer) {
    const auto file = EngineFile::open(folder / name);
    if (!file) return fail("语音运行文件缺失：" + name);
    components::Digest sha(components::Digest::Kind::sha256);
    for (;;) {
        const auto got = read_some(file->fd(), {buffer.data(), buffer.size()});
        if (!got) return fail("语音运行文件读取失败：" + name);
        if (*got == 0) break;
        sha.update(std::string_view(buffer.data(), *got));
    }
    if (components::sha256_hex(sha) != digest) return fail("语音运行文件校验失败：" + name);
    return {};
}

}  // namespace

Result<EngineFile> EngineFile::open(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return fail(path.string() + ": " + std::strerror(errno));
    EngineFile file(std::move(fd));
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(path.string() + ": not a regular file");
    return file;
}

// Also accepted as the array [version, files].
BOOST_DESCRIBE_STRUCT(Receipt, (), (version, files))
constexpr record::Rules json_rules(const Receipt*) { return {.array_form = true}; }

Result<Receipt> read_receipt(std::string_view text) {
    constexpr std::string_view kMaps[] = {kFilesKey};
    const auto broken = [] { return fail("语音引擎清单损坏。"); };
    const auto parsed = json_io::parse_strict(text, kMaps);
    if (!parsed) return broken();
    auto receipt = record::read_value<Receipt>(*parsed);
    if (!receipt) return broken();
    return std::move(*receipt);
}

Result<std::vector<std::pair<std::string, std::string>>> files_to_verify(const Receipt& receipt,
                                                                        const EngineFileNames& names) {
    if (utf8::trim_white_space(receipt.version).empty()) return fail("语音引擎或模型文件不完整，请重试。");
    for (const auto name : names.all())
        if (!receipt.files.contains(std::string(name))) return fail("语音引擎或模型文件不完整，请重试。");
    // std::map keeps its names in ascending byte order already.
    std::vector<std::pair<std::string, std::string>> list(receipt.files.begin(), receipt.files.end());
    for (const auto& [name, digest] : list)
        if (!plain_file_name(name)) return fail("语音引擎清单无效。");
    return list;
}

Result<> verify_runtime_files(const std::filesystem::path& folder,
                              const std::vector<std::pair<std::string, std::string>>& files) {
    std::string buffer(kPiece, '\0');
    for (const auto& [name, digest] : files) TRY(verify_one(folder, name, digest, buffer));
    return {};
}

Result<> verify_engine_folder(const std::filesystem::path& folder) {
    const auto text = read_file(folder / kReceiptFile);
    if (!text) return fail("语音引擎文件缺失，请重新下载语音引擎。");
    const auto receipt = TRY(read_receipt(*text));
    return verify_runtime_files(folder, TRY(files_to_verify(receipt)));
}

}  // namespace tulv::voice
