# The preview pages in headless Chromium, through playwright-core from web/node_modules. The test
# fails with the reason where node, the browser, the driver or the page's assets are missing.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32 AND NOT SHOTRIG_SANITIZE)
    find_program(SHOTRIG_NODE NAMES node nodejs)
    set(SHOTRIG_CHROMIUM "" CACHE FILEPATH "the Chromium for the browser tests (default: chromium on PATH)")
    if(SHOTRIG_NODE)
        add_test(NAME preview_in_browser COMMAND ${SHOTRIG_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/browser/preview.test.mjs)
        set_tests_properties(preview_in_browser PROPERTIES
            TIMEOUT 900
            ENVIRONMENT "SHOTRIG_SOURCE_DIR=${CMAKE_SOURCE_DIR};SHOTRIG_WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/browser;SHOTRIG_PLAY=$<TARGET_FILE:shotrig-play>;SHOTRIG_CAMTRACK=$<TARGET_FILE:camtrack>;SHOTRIG_PREVIEW_PAGE=${SHOTRIG_PREVIEW_PAGE};SHOTRIG_CHROMIUM=${SHOTRIG_CHROMIUM}")
        # The live preview: shotrig-play --serve with files changed on disk and keys edited in the page.
        add_test(NAME live_preview_in_browser COMMAND ${SHOTRIG_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/browser/live.test.mjs)
        set_tests_properties(live_preview_in_browser PROPERTIES
            TIMEOUT 600
            ENVIRONMENT "SHOTRIG_SOURCE_DIR=${CMAKE_SOURCE_DIR};SHOTRIG_WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/browser;SHOTRIG_PLAY=$<TARGET_FILE:shotrig-play>;SHOTRIG_CAMTRACK=$<TARGET_FILE:camtrack>;SHOTRIG_PREVIEW_PAGE=${SHOTRIG_PREVIEW_PAGE};SHOTRIG_CHROMIUM=${SHOTRIG_CHROMIUM}")
        # Editing in the live page by the controls' names: timeline, fields, problems, saving, leaving.
        add_test(NAME editing_in_browser COMMAND ${SHOTRIG_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/browser/editing.test.mjs)
        set_tests_properties(editing_in_browser PROPERTIES
            TIMEOUT 600
            ENVIRONMENT "SHOTRIG_SOURCE_DIR=${CMAKE_SOURCE_DIR};SHOTRIG_WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/browser;SHOTRIG_PLAY=$<TARGET_FILE:shotrig-play>;SHOTRIG_CAMTRACK=$<TARGET_FILE:camtrack>;SHOTRIG_PREVIEW_PAGE=${SHOTRIG_PREVIEW_PAGE};SHOTRIG_CHROMIUM=${SHOTRIG_CHROMIUM}")
        # The page's modules that need no browser (the editor's state), under node's own test runner.
        file(GLOB page_unit_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/test/*.test.mjs)
        add_test(NAME page_modules COMMAND ${SHOTRIG_NODE} --test ${page_unit_tests})
    else()
        add_test(NAME preview_in_browser COMMAND sh -c
                 "echo 'cannot run: no node for the browser tests (scripts/bootstrap.sh test installs it)' >&2; exit 1")
    endif()
endif()
