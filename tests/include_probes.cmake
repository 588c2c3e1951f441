# The layers as the compiler keeps them: each case compiles one include line with the include path
# of a target's own files. A header from a layer the target may not use must fail as "No such
# file" (the header exists: the layers refuse it); a permitted one must compile, so that a refusal
# cannot come from a path that is broken for everyone.
# shotrig_include_probes(TEST "target|header|compiles or refused" ...)
function(shotrig_include_probes test)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/include_probes)
    set(probes "")
    foreach(case ${ARGN})
        string(REPLACE "|" ";" fields "${case}")
        list(GET fields 0 layer)
        list(GET fields 1 header)
        list(GET fields 2 expect)
        string(MAKE_C_IDENTIFIER "${layer}_${header}" probe)
        file(CONFIGURE OUTPUT ${folder}/${probe}.cpp CONTENT "#include \"${header}\"\n")
        add_library(probe_${probe} OBJECT EXCLUDE_FROM_ALL ${folder}/${probe}.cpp)
        # The include path of the target's own files, with what it links.
        target_include_directories(probe_${probe} PRIVATE $<TARGET_PROPERTY:${layer},INCLUDE_DIRECTORIES>)
        list(APPEND probes "probe_${probe}|${header}|${expect}")
    endforeach()
    # One test runs them in turn: two builds at once in one build folder would share its log.
    add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DSOURCE=${CMAKE_SOURCE_DIR}
             "-DCASES=${probes}" -P ${CMAKE_SOURCE_DIR}/tests/run_include_probes.cmake)
endfunction()
