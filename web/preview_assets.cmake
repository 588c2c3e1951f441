# Sets SHOTRIG_PREVIEW_ASSETS to the generated source that carries the preview page's assets: the
# page's modules and three.js bundled by esbuild (web/embed.mjs), both from web/node_modules.
find_program(SHOTRIG_NODE NAMES node nodejs)
set(SHOTRIG_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(web_modules ${SHOTRIG_WEB_DIR}/node_modules)
# Two names, so that installing the packages later never leaves the stand-in looking up to date.
if(SHOTRIG_NODE AND EXISTS ${web_modules}/three/package.json AND EXISTS ${web_modules}/esbuild/package.json)
    set(SHOTRIG_PREVIEW_ASSETS ${CMAKE_BINARY_DIR}/generated/tools/preview_assets.cpp)
    file(GLOB page_modules CONFIGURE_DEPENDS ${SHOTRIG_WEB_DIR}/page/*.mjs)
    # The depfile names every file the bundles took in, three.js's own included.
    add_custom_command(
        OUTPUT ${SHOTRIG_PREVIEW_ASSETS}
        COMMAND ${SHOTRIG_NODE} ${SHOTRIG_WEB_DIR}/embed.mjs ${SHOTRIG_PREVIEW_ASSETS} ${SHOTRIG_PREVIEW_ASSETS}.d
        DEPENDS ${SHOTRIG_WEB_DIR}/embed.mjs ${SHOTRIG_WEB_DIR}/page/preview.html ${page_modules}
                ${web_modules}/three/package.json ${web_modules}/esbuild/package.json
        DEPFILE ${SHOTRIG_PREVIEW_ASSETS}.d
        COMMENT "Bundling the preview page and three.js"
        VERBATIM)
    set(SHOTRIG_PREVIEW_PAGE ON)
else()
    message(STATUS "Preview pages: three.js or esbuild not found in web/node_modules (run `npm ci --ignore-scripts` "
                   "in web/ with node and npm installed, then configure again); --html will say so")
    set(SHOTRIG_PREVIEW_ASSETS ${CMAKE_BINARY_DIR}/generated/tools/preview_assets_missing.cpp)
    configure_file(${CMAKE_SOURCE_DIR}/tools/pictures/preview_assets_missing.cpp.in ${SHOTRIG_PREVIEW_ASSETS} COPYONLY)
    set(SHOTRIG_PREVIEW_PAGE OFF)
endif()
# Seen by tests/: without a page to test, the browser tests fail, saying why.
set(SHOTRIG_PREVIEW_PAGE ${SHOTRIG_PREVIEW_PAGE} CACHE INTERNAL "the preview page's assets are built in")
