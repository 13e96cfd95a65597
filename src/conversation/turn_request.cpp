#include "conversation/turn_request.h"

#include "base/record_json.h"
#include "base/utf8.h"

namespace tulv::conversation::turn_request {
namespace {

void cut(std::string& text, std::size_t limit) { text.resize(utf8::take_scalars(text, limit).size()); }

// The context texts cut to what the service accepts.
TurnRequest within_limits(TurnRequest r) {
    if (auto& window = r.moment.foreground) {
        cut(window->title, kTitleLimit);
        cut(window->process, kProcessLimit);
    }
    if (auto& track = r.moment.now_playing) {
        cut(track->title, kTrackLimit);
        cut(track->artist, kTrackLimit);
    }
    for (auto& app : r.moment.recent) cut(app.app, kRecentAppLimit);
    return r;
}

}  // namespace

std::string write_turn_request(const TurnRequest& request) { return record::write_json(within_limits(request)); }

}  // namespace tulv::conversation::turn_request
