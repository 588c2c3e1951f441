// The preview page's assets, compiled in from web/ at build time (web/embed.mjs). Where three.js was
// not installed when the build was configured, every text is empty.
#pragma once

#include <cstddef>

namespace preview {

struct AssetText {
    const char* const* parts;
    size_t count;
};

// The page's HTML with the markers the writer fills, the page's own script, three.js as one
// classic script that defines THREE.
extern const AssetText kPageTemplate;
extern const AssetText kPageScript;
extern const AssetText kThreeScript;
extern const char kThreeVersion[];

}  // namespace preview
