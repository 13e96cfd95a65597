#include "characters/sealed_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/ascii.h"
#include "base/text.h"
#include "shell/media_file.h"
#include "shell/stream_route.h"

namespace tulv::characters {
namespace {

std::string sealing_failed(std::string_view why) { return "无法完成人物素材缓存（" + std::string(why) + "）。"; }

// The sealed folders are private to the user whatever the umask: the media
// are the player's, and only this program writes them.
Result<> make_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    // The kind's folder and "sealed" above it.
    for (const auto& dir : {folder.parent_path(), folder})
        if (::chmod(dir.c_str(), 0700) != 0) return fail(text::errno_text(errno));
    return {};
}

}  // namespace

std::filesystem::path sealed_dir(const std::filesystem::path& data_dir, SealedKind kind) {
    return data_dir / "work/cache/sealed" / (kind == SealedKind::objects ? "objects" : "characters");
}

Result<std::filesystem::path> sealed_cache_file(const std::filesystem::path& data_dir, SealedKind kind,
                                                std::string_view id) {
    if (!ascii::is_hex_id(id, 32)) return fail(std::string(kBadObjectId));
    return sealed_dir(data_dir, kind) / std::string(id);
}

bool sealed_object_present(const std::filesystem::path& data_dir, SealedKind kind, std::string_view id) {
    auto path = sealed_cache_file(data_dir, kind, id);
    if (!path) return false;
    struct stat info {};
    return ::stat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

Result<> drop_sealed_object(SealedCache& cache, std::string_view id) {
    const auto path = TRY(sealed_cache_file(cache.data_dir(), SealedKind::objects, id));
    std::lock_guard lock(cache.objects_lock());
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(std::string(kNotDropped));
    return {};
}

SealedCache::SealedCache(std::filesystem::path data_dir, os::CredentialStore* store,
                         std::optional<log::Logger> logger, std::optional<Stopping> stopping)
    : m_data_dir(std::move(data_dir)), m_key(store, m_data_dir, std::move(logger), stopping) {}

Result<Keystream> SealedCache::open_object(std::string_view id, std::uint64_t offset) {
    const auto iv = TRY(object_iv(id));
    const auto key = TRY(m_key.get());
    return Keystream::open(key, iv, offset);
}

Result<SealedWriter> SealedWriter::open(SealedCache& cache, SealedKind kind, std::string_view id) {
    if (!ascii::is_hex_id(id, 32)) return fail(std::string(kBadServerObjectId));
    auto stream = TRY(cache.open_object(id, 0));
    const auto target = TRY(sealed_cache_file(cache.data_dir(), kind, id));
    if (auto made = make_private_folder(target.parent_path()); !made) return fail(sealing_failed(made.error()));
    auto file = AtomicFile::create(target);
    if (!file) return fail(sealing_failed(file.error()));
    return SealedWriter(std::move(*file), std::move(stream));
}

Result<> SealedWriter::append(std::string& chunk) {
    TRY(m_stream.apply(std::span<char>(chunk.data(), chunk.size())));
    if (auto written = m_file.write(chunk); !written) return fail(sealing_failed(written.error()));
    m_written += chunk.size();
    return {};
}

Result<std::filesystem::path> SealedWriter::commit() {
    if (auto committed = m_file.commit(); !committed) return fail(sealing_failed(committed.error()));
    return m_file.target();
}

Result<std::filesystem::path> seal_asset(SealedCache& cache, SealedKind kind, std::string_view id,
                                         std::string plain) {
    auto writer = TRY(SealedWriter::open(cache, kind, id));
    TRY(writer.append(plain));
    return writer.commit();
}

std::string sniff_media_type(std::string_view bytes) {
    if (bytes.size() >= 8 && bytes.substr(4, 4) == "ftyp") return "video/mp4";
    if (bytes.starts_with("\x89PNG")) return "image/png";
    if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
    return "application/octet-stream";
}

std::string object_url(std::string_view stream_base, std::string_view id) {
    return std::string(stream_base) + "/object/" + std::string(id);
}

shell::ProtocolResponse serve_sealed_object(SealedCache& cache, std::string_view id,
                                            const std::optional<std::string>& range) {
    std::optional<std::filesystem::path> found;
    for (auto kind : {SealedKind::objects, SealedKind::characters}) {
        if (sealed_object_present(cache.data_dir(), kind, id)) {
            found = sealed_cache_file(cache.data_dir(), kind, id).value();
            break;
        }
    }
    if (!found) return shell::protocol_text_error(404, kNotCached);

    shell::FileAnswerRequest request;
    request.path = std::move(*found);
    request.range = range;
    request.caps = shell::kSealedMediaCaps;
    request.sniff = [](std::string_view head) { return sniff_media_type(head); };
    const std::string object(id);
    request.decode = [&cache, object](std::uint64_t offset, std::span<char> bytes) -> Result<> {
        auto stream = TRY(cache.open_object(object, offset));
        return stream.apply(bytes);
    };
    request.texts = {kNotCached, kNotCached, kUnreadable};
    return shell::serve_file_range(request);
}

}  // namespace tulv::characters
