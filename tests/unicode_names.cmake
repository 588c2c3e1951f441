# Every command on a folder and a track of one name, run twice: once under the name "plainname",
# once under NAME (such as one outside the ANSI code page on Windows). Both runs must succeed
# and write the same outputs, but for the name itself where an output names a file.
#   -DCAMTRACK=... -DPLAY=... -DNAME=... -DTRACK=... -DWORK=... [-DEMULATOR=...]
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# run(NAME OUT ERR ARGS...): the program's exit must be 0; OUT and ERR take its output.
function(run program out err)
    execute_process(COMMAND ${EMULATOR} ${program} ${ARGN} WORKING_DIRECTORY ${WORK}
                    RESULT_VARIABLE code OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
    if(NOT code EQUAL 0)
        message(FATAL_ERROR "${ARGN}: exit ${code}\nstdout:\n${stdout}\nstderr:\n${stderr}")
    endif()
    set(${out} "${stdout}" PARENT_SCOPE)
    set(${err} "${stderr}" PARENT_SCOPE)
endfunction()

# A .gltf that reads its buffer from a file of its own (the .glb itself, past its JSON), so that
# the buffer is opened by the file's name.
function(external_buffer glb gltf)
    file(READ ${glb} word HEX OFFSET 12 LIMIT 4)
    string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" word "${word}")
    math(EXPR jsonLength "${word}")
    math(EXPR binStart "20 + ${jsonLength} + 8")
    file(READ ${glb} json OFFSET 20 LIMIT ${jsonLength})
    file(SIZE ${glb} glbSize)
    get_filename_component(uri ${glb} NAME)
    string(JSON json SET "${json}" buffers 0 "{\"uri\": \"${uri}\", \"byteLength\": ${glbSize}}")
    string(JSON views LENGTH "${json}" bufferViews)
    math(EXPR last "${views} - 1")
    foreach(view RANGE ${last})
        string(JSON offset ERROR_VARIABLE none GET "${json}" bufferViews ${view} byteOffset)
        if(none)
            set(offset 0)
        endif()
        math(EXPR offset "${offset} + ${binStart}")
        string(JSON json SET "${json}" bufferViews ${view} byteOffset ${offset})
    endforeach()
    file(WRITE ${gltf} "${json}")
endfunction()

# Runs every command with `name` as the folder (the resource root) and as the track, all paths
# relative to WORK, and leaves each output in the variable prefix_<what>.
function(run_all name prefix)
    set(root ${name})
    set(track ${root}/resource/animation/${name}.cam)
    file(MAKE_DIRECTORY ${WORK}/${root}/resource/animation)
    file(COPY_FILE ${TRACK} ${WORK}/${track})

    run(${CAMTRACK} info ignored info ${track})
    run(${CAMTRACK} ignored ignored to-csv ${track} -o ${root}/${name}.csv)
    run(${CAMTRACK} ignored ignored from-csv ${root}/${name}.csv -o ${root}/${name}-back.cam)
    run(${CAMTRACK} ignored ignored make orbit --keys 20 -o ${root}/${name}-made.cam)
    run(${CAMTRACK} ignored ignored plot ${track} --svg ${root}/${name}.svg --html ${root}/${name}.html)
    run(${CAMTRACK} ignored ignored to-gltf ${track} -o ${root}/${name}.gltf)
    run(${CAMTRACK} ignored ignored to-gltf ${track} -o ${root}/${name}.glb)
    external_buffer(${WORK}/${root}/${name}.glb ${WORK}/${root}/${name}-external.gltf)
    run(${CAMTRACK} ignored ignored from-gltf ${root}/${name}-external.gltf --camera Camera --follow Model
        -o ${root}/${name}-external.cam)
    # The track comes back from the glTF into the resource folder, with a scene that plays it.
    run(${CAMTRACK} ignored ignored from-gltf ${root}/${name}.gltf --camera Camera --follow Model
        -o ${root}/resource/animation/${name}-gltf.cam --scene ${root}/${name}-scene.json)
    run(${PLAY} rows ignored --resources ${root} --track ${name} --frames 8)
    run(${PLAY} sceneRows ignored --resources ${root} --scene ${root}/${name}-scene.json --frames 8)

    foreach(file ${name}.csv ${name}-back.cam ${name}-made.cam ${name}.svg ${name}.html ${name}.gltf
                 ${name}-external.cam resource/animation/${name}-gltf.cam ${name}-scene.json)
        if(NOT EXISTS ${WORK}/${root}/${file})
            message(FATAL_ERROR "${root}/${file} was not written")
        endif()
        file(READ ${WORK}/${root}/${file} content HEX)
        string(REPLACE "${name}" "NAME" key "${file}")
        string(MAKE_C_IDENTIFIER "${key}" key)
        set(${prefix}_${key} "${content}" PARENT_SCOPE)
        list(APPEND files ${key})
    endforeach()
    set(${prefix}_files ${files} PARENT_SCOPE)
    set(${prefix}_rows "${rows}" PARENT_SCOPE)
    set(${prefix}_sceneRows "${sceneRows}" PARENT_SCOPE)
    set(${prefix}_info "${info}" PARENT_SCOPE)

    # A name that is not there is refused, and the message shows it as it was given.
    execute_process(COMMAND ${EMULATOR} ${CAMTRACK} info ${root}/${name}-none.cam WORKING_DIRECTORY ${WORK}
                    RESULT_VARIABLE code ERROR_VARIABLE missing)
    set(${prefix}_missing "exit ${code}: ${missing}" PARENT_SCOPE)
    execute_process(COMMAND ${EMULATOR} ${PLAY} --resources ${root} --track ${name}-none --frames 1
                    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE absent)
    set(${prefix}_absent "exit ${code}: ${absent}" PARENT_SCOPE)
endfunction()

run_all(plainname plain)
run_all(${NAME} named)

# The name, in UTF-8 as the file shows it, where "plainname" stood.
string(HEX "${NAME}" nameHex)
string(HEX "plainname" plainHex)
foreach(key ${plain_files})
    string(REPLACE "${plainHex}" "${nameHex}" expected "${plain_${key}}")
    if(NOT named_${key} STREQUAL expected)
        message(FATAL_ERROR "${key} under ${NAME} differs from the one under plain")
    endif()
endforeach()
foreach(what rows sceneRows info missing absent)
    string(REPLACE "plainname" "${NAME}" expected "${plain_${what}}")
    if(NOT named_${what} STREQUAL expected)
        message(FATAL_ERROR "${what} under ${NAME}:\n${named_${what}}\nunder plain, with the name:\n${expected}")
    endif()
endforeach()
# Both runs played the track, and the refusals were refusals.
foreach(what rows sceneRows)
    if(NOT plain_${what} MATCHES "\n8,264,[-0-9]")
        message(FATAL_ERROR "${what}: no camera in frame 8:\n${plain_${what}}")
    endif()
endforeach()
if(NOT plain_missing MATCHES "^exit 2: .*plainname/plainname-none.cam" OR NOT plain_absent MATCHES "no track \"plainname-none\"")
    message(FATAL_ERROR "the missing names were not refused as such:\n${plain_missing}\n${plain_absent}")
endif()
