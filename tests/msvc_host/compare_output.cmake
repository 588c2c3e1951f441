# Runs a program and compares what it prints with a file, line ends aside.
#   -DPROGRAM=... -DARGS=a|b|c -DEXPECTED=file [-DEMULATOR=...] [-DWORKDIR=...]
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${arguments} WORKING_DIRECTORY ${WORKDIR}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "exit ${code}\nstdout:\n${out}\nstderr:\n${err}")
endif()
file(READ ${EXPECTED} expected)
string(REPLACE "\r\n" "\n" out "${out}")
string(REPLACE "\r\n" "\n" expected "${expected}")
if(NOT out STREQUAL expected)
    message(FATAL_ERROR "the output differs from ${EXPECTED}\nexpected:\n${expected}\nactual:\n${out}")
endif()
