// What a media player of the session says it plays: the player's name, the
// track and whether it plays. The companion state publishes it as
// `nowPlaying`; the sound check and the now-playing tracker read it.
#pragma once

#include <string>

#include "base/record.h"

namespace tulv::os {

struct NowPlaying {
    std::string application;
    std::string title;
    std::string artist;
    std::string album;
    bool playing = false;
    bool operator==(const NowPlaying&) const = default;
};
BOOST_DESCRIBE_STRUCT(NowPlaying, (), (application, title, artist, album, playing))

}  // namespace tulv::os
