/*
 * Takes the title and subtitle from TrackPicture and one row a key from KeyAsFrame; the other
 * fields keep Page's defaults, and an empty track gives no rows.
 */
#include "tools/pictures/track_page.h"

#include "tools/pictures/track_picture.h"

namespace tools {

preview::Page TrackPage(const std::string& name, const TrackData& track) {
    preview::Page page;
    const pathplot::PathPicture picture = TrackPicture(name, track);
    page.title = picture.title;
    page.subtitle = picture.subtitle;
    for (size_t index = 0; index < track.keys.size(); ++index) {
        page.rows.push_back(KeyAsFrame(track, index));
    }
    return page;
}

}  // namespace tools
