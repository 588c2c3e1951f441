# Outputs onto inputs, onto each other, and runs that fail halfway, as a user meets them: the exit
# status, the message, and by checksum that every input and earlier output is as it was. Each run
# works on copies in its own folder.

set(w ${CMAKE_CURRENT_BINARY_DIR}/outputs)
foreach(folder play plot from from2 from3 to csv long fifo)
    file(MAKE_DIRECTORY ${w}/${folder})
endforeach()
set(orbit ${CMAKE_SOURCE_DIR}/resource/animation/orbit.cam)
set(sample ${CMAKE_SOURCE_DIR}/scenes/sample.json)
cli_case(output_play_onto_its_scene shotrig-play 2 "is the same file as --scene"
            "--scene|${w}/play/s.json|-o|${w}/play/s.json|--frames|2" "COPY=${sample}>${w}/play/s.json"
            "UNCHANGED=${w}/play/s.json" TIMEOUT 60)
cli_case(output_play_rows_and_svg_on_one_path shotrig-play 2 "are the same file"
            "--frames|2|-o|${w}/play/x|--svg|${w}/play/./x" "COPY=${sample}>${w}/play/x" "UNCHANGED=${w}/play/x" TIMEOUT 60)
cli_case(output_plot_onto_its_track camtrack 2 "is the same file as the track"
            "plot|${w}/plot/t.cam|--html|${w}/plot/t.cam" "COPY=${orbit}>${w}/plot/t.cam" "UNCHANGED=${w}/plot/t.cam" TIMEOUT 60)
cli_case(output_plot_svg_and_html_on_one_path camtrack 2 "are the same file"
            "plot|${orbit}|--svg|${w}/plot/x|--html|${w}/plot/x" "COPY=${orbit}>${w}/plot/x" "UNCHANGED=${w}/plot/x" TIMEOUT 60)
cli_case(output_from_gltf_onto_its_input camtrack 2 "is the same file as the glTF file"
            "from-gltf|${w}/from/in.glb|--camera|Camera|-o|${w}/from/in.glb"
            "FIRST=to-gltf|${orbit}|-o|${w}/from/in.glb" "UNCHANGED=${w}/from/in.glb" TIMEOUT 60)
cli_case(output_from_gltf_track_and_scene_on_one_path camtrack 2 "are the same file"
            "from-gltf|${w}/from2/in.glb|--camera|Camera|-o|${w}/from2/s.cam|--scene|${w}/from2/s.cam"
            "FIRST=to-gltf|${orbit}|-o|${w}/from2/in.glb" "COPY=${orbit}>${w}/from2/s.cam" "UNCHANGED=${w}/from2/s.cam" TIMEOUT 60)
cli_case(output_from_gltf_failed_scene_keeps_the_track camtrack 3 "nodir/s.json"
            "from-gltf|${w}/from3/in.glb|--camera|Camera|-o|${w}/from3/old.cam|--scene|${w}/from3/nodir/s.json"
            "FIRST=to-gltf|${orbit}|-o|${w}/from3/in.glb" "COPY=${orbit}>${w}/from3/old.cam"
            "UNCHANGED=${w}/from3/old.cam|${w}/from3/in.glb" TIMEOUT 60)
cli_case(output_to_gltf_onto_its_scene camtrack 2 "is the same file as --scene"
            "to-gltf|${orbit}|--scene|${w}/to/s.gltf|-o|${w}/to/s.gltf" "COPY=${sample}>${w}/to/s.gltf"
            "UNCHANGED=${w}/to/s.gltf" TIMEOUT 60)
cli_case(output_to_csv_onto_its_track camtrack 2 "is the same file as the track"
            "to-csv|${w}/csv/t.cam|-o|${w}/csv/./t.cam" "COPY=${orbit}>${w}/csv/t.cam" "UNCHANGED=${w}/csv/t.cam" TIMEOUT 60)
cli_case(output_from_csv_onto_its_csv camtrack 2 "is the same file as the CSV file"
            "from-csv|${w}/csv/t.csv|-o|${w}/csv/t.csv" "FIRST=to-csv|${orbit}|-o|${w}/csv/t.csv"
            "UNCHANGED=${w}/csv/t.csv" TIMEOUT 60)
cli_case(output_to_gltf_standard_output camtrack 0 "\"generator\": \"camtrack\"" "to-gltf|${orbit}|-o|-" TIMEOUT 60)
if(NOT WIN32)
    # Windows paths stop at 260 characters, folders and all.
    string(REPEAT "n" 240 long)
    cli_case(output_from_gltf_name_of_244_bytes camtrack 0 ""
                "from-gltf|${w}/long/in.glb|--camera|Camera|-o|${w}/long/${long}.cam"
                "FIRST=to-gltf|${orbit}|-o|${w}/long/in.glb" TIMEOUT 60)
    foreach(command "info" "to-csv" "to-gltf")
        set(out "")
        if(command STREQUAL "to-gltf")
            set(out "|-o|${w}/fifo/never.gltf")
        elseif(command STREQUAL "to-csv")
            set(out "|-o|${w}/fifo/never.csv")
        endif()
        # Each case copies to a file of its own: the cases run in parallel, and one copy replacing a
        # file another is writing fails.
        cli_case(input_fifo_${command} camtrack 2 "it is a FIFO, not a file" "${command}|${w}/fifo/${command}.cam${out}"
                    "FIFO=${w}/fifo/${command}.cam" "COPY=${orbit}>${w}/fifo/keep-${command}.cam" TIMEOUT 60)
    endforeach()
    cli_case(input_fifo_to_gltf_scene camtrack 2 "is a FIFO, not a scene file"
                "to-gltf|${orbit}|--scene|${w}/fifo/scene.json|-o|${w}/fifo/never.gltf" "FIFO=${w}/fifo/scene.json"
                "COPY=${orbit}>${w}/fifo/keep-to-gltf-scene.cam" TIMEOUT 60)
    cli_case(input_fifo_from_gltf camtrack 2 "it is a FIFO, not a file"
                "from-gltf|${w}/fifo/in.glb|--camera|Camera|-o|${w}/fifo/never.cam" "FIFO=${w}/fifo/in.glb"
                "COPY=${orbit}>${w}/fifo/keep-from-gltf.cam" TIMEOUT 60)
    cli_case(input_fifo_play_scene shotrig-play 2 "is a FIFO, not a scene file"
                "--scene|${w}/fifo/play.json|--frames|1" "FIFO=${w}/fifo/play.json"
                "COPY=${orbit}>${w}/fifo/keep-play.cam" TIMEOUT 60)
endif()
cli_case(output_plot_html_stops_at_a_million_keys camtrack 2 "a preview page holds at most 1000000 keys"
            "plot|${w}/plot/long.cam|--html|${w}/plot/long.html"
            "FIRST=make|orbit|--keys|1000001|-o|${w}/plot/long.cam" TIMEOUT 60)

if(NOT WIN32 AND NOT emulator)
    # A signal that ends a run halfway (a file-size limit, a closed terminal) removes its temporaries
    # and leaves every earlier output as it was; the exit status still names the signal.
    set(s ${CMAKE_CURRENT_BINARY_DIR}/signals)
    file(MAKE_DIRECTORY ${s})
    add_test(NAME output_signal_setup COMMAND camtrack to-gltf ${orbit} -o ${s}/in.glb)
    set_tests_properties(output_signal_setup PROPERTIES FIXTURES_SETUP output_signal_glb)
    function(signal_case name mode signal folder kept)
        add_test(NAME ${name} COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/signal_case.sh ${mode} ${signal} ${s}/${folder}
                 "${kept}" ${ARGN} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
        set_tests_properties(${name} PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED output_signal_glb)
    endfunction()
    set(from from-gltf ${s}/in.glb --camera Camera)
    signal_case(output_signal_xfsz_from_gltf xfsz XFSZ xfsz_from "${orbit}>${s}/xfsz_from/old.cam"
                $<TARGET_FILE:camtrack> ${from} -o ${s}/xfsz_from/old.cam --scene ${s}/xfsz_from/old.json)
    signal_case(output_signal_xfsz_to_gltf xfsz XFSZ xfsz_to "${s}/in.glb>${s}/xfsz_to/old.glb"
                $<TARGET_FILE:camtrack> to-gltf ${orbit} -o ${s}/xfsz_to/old.glb)
    signal_case(output_signal_xfsz_play xfsz XFSZ xfsz_play "${sample}>${s}/xfsz_play/rows.csv"
                $<TARGET_FILE:shotrig-play> --frames 150 -o ${s}/xfsz_play/rows.csv)
    # The last output is a FIFO no one reads: the run waits there, its first temporary on disk.
    signal_case(output_signal_hup_from_gltf hup HUP hup_from "${orbit}>${s}/hup_from/old.cam"
                $<TARGET_FILE:camtrack> ${from} -o ${s}/hup_from/old.cam --scene ${s}/hup_from/wait.fifo)
    signal_case(output_signal_hup_play hup HUP hup_play "${sample}>${s}/hup_play/rows.csv"
                $<TARGET_FILE:shotrig-play> --frames 150 -o ${s}/hup_play/rows.csv --svg ${s}/hup_play/wait.fifo)
endif()
