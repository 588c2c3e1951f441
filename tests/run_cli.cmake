# Runs one program and checks its exit code and, optionally, a text in its output.
#   -DPROGRAM=... -DARGS=a|b|c -DEXPECT_CODE=n [-DEXPECT_TEXT=...] [-DEMULATOR=...] [-DWORKDIR=...]
#   [-DSTDOUT_FILE=...]: standard output goes to that file (such as /dev/full) instead.
string(REPLACE "|" ";" arguments "${ARGS}")
if(NOT WORKDIR)
    set(WORKDIR ${CMAKE_CURRENT_BINARY_DIR})
endif()
if(STDOUT_FILE)
    execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${arguments}
                    WORKING_DIRECTORY ${WORKDIR}
                    RESULT_VARIABLE code OUTPUT_FILE ${STDOUT_FILE} ERROR_VARIABLE err)
    set(out "")
else()
    execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${arguments}
                    WORKING_DIRECTORY ${WORKDIR}
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()
if(NOT "${code}" STREQUAL "${EXPECT_CODE}")
    message(FATAL_ERROR "exit ${code}, expected ${EXPECT_CODE}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(DEFINED EXPECT_TEXT)
    string(FIND "${out}${err}" "${EXPECT_TEXT}" position)
    if(position EQUAL -1)
        message(FATAL_ERROR "output lacks '${EXPECT_TEXT}'\nstdout:\n${out}\nstderr:\n${err}")
    endif()
endif()
