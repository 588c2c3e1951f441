# Plays a long scene into a reader that stops after BYTES bytes. Rows must come out while the
# frames are played, in bounded memory, and the closed pipe must end the program as a failed write.
#   -DPROGRAM=... -DARGS=a|b|c -DBYTES=n [-DLIMIT=prlimit|--as=N] [-DEMULATOR=...] [-DWORKDIR=...]
string(REPLACE "|" ";" arguments "${ARGS}")
string(REPLACE "|" ";" limit "${LIMIT}")
find_program(HEAD NAMES head REQUIRED)
execute_process(COMMAND ${limit} ${EMULATOR} ${PROGRAM} ${arguments}
                COMMAND ${HEAD} -c ${BYTES}
                WORKING_DIRECTORY ${WORKDIR}
                RESULTS_VARIABLE codes OUTPUT_VARIABLE out ERROR_VARIABLE err)
list(GET codes 0 code)
string(LENGTH "${out}" length)
if(NOT "${code}" STREQUAL "3" OR NOT length EQUAL BYTES)
    message(FATAL_ERROR "exit ${code} (expected 3) after ${length} bytes (expected ${BYTES})\nstderr:\n${err}")
endif()
string(FIND "${err}" "cannot write -: " position)
if(position EQUAL -1)
    message(FATAL_ERROR "no write failure reported\nstderr:\n${err}")
endif()
