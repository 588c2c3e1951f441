# The figures the host of Microsoft's ABI compares with come from the development host: these
# tests keep them equal to what shotrig-play prints on this leg.
set(msvc_golden ${CMAKE_CURRENT_LIST_DIR}/golden)
foreach(figure "orbit_3_frames.csv|--track|orbit|--frames|3|--resources|."
               "attach_scene.jsonl|--scene|tests/msvc_host/attach_scene.json|--format|jsonl|--resources|.")
    string(REPLACE "|" ";" parts "${figure}")
    list(POP_FRONT parts file)
    string(REPLACE ";" "|" arguments "${parts}")
    string(REGEX REPLACE "\\..*$" "" name "${file}")
    add_test(NAME msvc_figures_${name} COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:shotrig-play>
             "-DARGS=${arguments}" -DEXPECTED=${msvc_golden}/${file} "-DEMULATOR=${emulator}"
             -DWORKDIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/compare_output.cmake)
endforeach()
