# Sets SHOTRIG_PREVIEW_ASSETS to the generated source that carries the preview page's assets.
find_program(SHOTRIG_NODE NAMES node nodejs)
set(SHOTRIG_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(three_build ${SHOTRIG_WEB_DIR}/node_modules/three/build)
# Two names, so that installing three.js later never leaves the stand-in looking up to date.
if(SHOTRIG_NODE AND EXISTS ${three_build}/three.core.js AND EXISTS ${three_build}/three.module.js)
    set(SHOTRIG_PREVIEW_ASSETS ${CMAKE_BINARY_DIR}/generated/tools/preview_assets.cpp)
    add_custom_command(
        OUTPUT ${SHOTRIG_PREVIEW_ASSETS}
        COMMAND ${SHOTRIG_NODE} ${SHOTRIG_WEB_DIR}/embed.mjs ${SHOTRIG_PREVIEW_ASSETS}
        DEPENDS ${SHOTRIG_WEB_DIR}/embed.mjs ${SHOTRIG_WEB_DIR}/page/preview.html ${SHOTRIG_WEB_DIR}/page/preview.js
                ${SHOTRIG_WEB_DIR}/node_modules/three/package.json ${three_build}/three.core.js
                ${three_build}/three.module.js
                ${SHOTRIG_WEB_DIR}/node_modules/three/examples/jsm/controls/TransformControls.js
        COMMENT "Embedding three.js and the preview page"
        VERBATIM)
    set(SHOTRIG_PREVIEW_PAGE ON)
else()
    message(STATUS "Preview pages: three.js not found in web/node_modules (run `npm ci --ignore-scripts` in "
                   "web/ with node and npm installed, then configure again); --html will say so")
    set(SHOTRIG_PREVIEW_ASSETS ${CMAKE_BINARY_DIR}/generated/tools/preview_assets_missing.cpp)
    configure_file(${CMAKE_SOURCE_DIR}/tools/pictures/preview_assets_missing.cpp.in ${SHOTRIG_PREVIEW_ASSETS} COPYONLY)
    set(SHOTRIG_PREVIEW_PAGE OFF)
endif()
# Seen by tests/: without a page to test, the browser tests fail, saying why.
set(SHOTRIG_PREVIEW_PAGE ${SHOTRIG_PREVIEW_PAGE} CACHE INTERNAL "the preview page's assets are built in")
