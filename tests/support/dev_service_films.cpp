#include "dev_service_films.h"

#include <fstream>
#include <map>
#include <mutex>

#include "support/test_helpers.h"

namespace tulv::testing {

namespace fs = std::filesystem;

namespace {

// One piece of a live body: large enough that a 160 MiB body takes a few
// dozen writes, small enough to stay light.
constexpr std::size_t kPiece = 4 * 1024 * 1024;

fs::path film_dir() { return fs::path(TULV_DEV_MEDIA_DIR) / "film"; }

DevLivePoll file_piece(std::ifstream& in) {
    std::string piece(kPiece, '\0');
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    piece.resize(static_cast<std::size_t>(in.gcount()));
    return {std::move(piece), !in || in.peek() == std::char_traits<char>::eof()};
}

DevReply file_body(const fs::path& file) {
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (!*in) return DevReply::error(500, "fixture_missing");
    DevReply reply;
    reply.headers = {{"Content-Type", "video/mp4"}};
    reply.live = [in] { return file_piece(*in); };
    return reply;
}

DevReply generated_body(std::uint64_t size) {
    auto left = std::make_shared<std::uint64_t>(size);
    DevReply reply;
    reply.headers = {{"Content-Type", "video/mp4"}};
    reply.live = [left] {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(*left, kPiece));
        *left -= n;
        return DevLivePoll{std::string(n, 'v'), *left == 0};
    };
    return reply;
}

DevReply picture(const fs::path& file) {
    auto bytes = read_text(file);
    if (bytes.empty()) return DevReply::error(500, "fixture_missing");
    return DevReply::text(200, std::move(bytes), "image/png");
}

// "/api/<kind>/<id>/<what>": the id.
std::string id_in(std::string_view path, std::string_view prefix) {
    auto rest = path.substr(prefix.size());
    return std::string(rest.substr(0, rest.find('/')));
}

}  // namespace

struct DevFilms::State {
    mutable std::mutex mutex;
    std::map<std::string, DevFilmBody> videos;
    std::vector<std::string> deleted;
};

fs::path dev_film_short() { return film_dir() / "film-short.mp4"; }
fs::path dev_film_long() { return film_dir() / "film-long.mp4"; }
fs::path dev_film_cover() { return fs::path(TULV_DEV_MEDIA_DIR) / "film-cover.png"; }
fs::path dev_chat_photo() { return fs::path(TULV_DEV_MEDIA_DIR) / "chat-photo.png"; }

void DevFilms::set_video(std::string id, DevFilmBody body) {
    std::lock_guard lock(m_state->mutex);
    m_state->videos.insert_or_assign(std::move(id), std::move(body));
}

std::vector<std::string> DevFilms::deleted() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->deleted;
}

DevFilms add_film_endpoints(DevService& service) {
    auto state = std::make_shared<DevFilms::State>();
    state->videos.emplace(std::string(kDevMomentId), dev_film_long());
    auto video = [state](std::string_view prefix) {
        return [state, prefix](const DevRequest& request) {
            DevFilmBody body = dev_film_short();
            {
                std::lock_guard lock(state->mutex);
                if (auto it = state->videos.find(id_in(request.path, prefix)); it != state->videos.end())
                    body = it->second;
            }
            if (const auto* size = std::get_if<std::uint64_t>(&body)) return generated_body(*size);
            return file_body(std::get<fs::path>(body));
        };
    };
    service.route("GET", "/api/films/*/video", video("/api/films/"));
    service.route("GET", "/api/chat-media/*/video", video("/api/chat-media/"));
    service.route("GET", "/api/films/*/cover", [](const DevRequest&) { return picture(dev_film_cover()); });
    service.route("GET", "/api/chat-media/*/cover", [](const DevRequest&) { return picture(dev_film_cover()); });
    service.route("GET", "/api/chat-media/*/image", [](const DevRequest&) { return picture(dev_chat_photo()); });
    service.route("POST", "/api/chat-media/*/delete", [state](const DevRequest& request) {
        std::lock_guard lock(state->mutex);
        state->deleted.push_back(id_in(request.path, "/api/chat-media/"));
        DevReply deleted;
        deleted.status = 204;
        return deleted;
    });
    return DevFilms(state);
}

}  // namespace tulv::testing
