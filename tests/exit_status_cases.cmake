# shotrig-play's exit status when the track a run names places no camera: such a run fails
# (exit 1, saying why) and leaves earlier outputs as they were; a one-key track plays, its camera
# standing; a scene that names no track plays as asked.
set(x ${w}/exit)
set(data ${CMAKE_SOURCE_DIR}/tests/data)
cli_case(exit_track_missing_by_scene shotrig-play 1 "no camera was placed: there is no track \"absent\""
            "--scene|${data}/absent_track_scene.json|-o|${x}/scene/rows.csv|--svg|${x}/scene/path.svg"
            "COPY=${data}/bad_keys.csv>${x}/scene/rows.csv|${sample}>${x}/scene/path.svg"
            "UNCHANGED=${x}/scene/rows.csv|${x}/scene/path.svg" TIMEOUT 60)
cli_case(exit_track_short shotrig-play 1 "the track \"short\" holds no whole key: 23 bytes"
            "--resources|${x}/short|--track|short|--frames|2|-o|${x}/short/rows.csv"
            "COPY=${data}/short.cam>${x}/short/resource/animation/short.cam|${data}/bad_keys.csv>${x}/short/rows.csv"
            "UNCHANGED=${x}/short/rows.csv" TIMEOUT 60)
cli_case(exit_track_non_finite shotrig-play 1 "the track \"nan\" holds NaN or an infinity"
            "--resources|${x}/nan|--track|nan|--frames|2"
            "COPY=${data}/non_finite.cam>${x}/nan/resource/animation/nan.cam" TIMEOUT 60)
cli_case(exit_track_with_extension shotrig-play 1 "orbit.cam.cam does not exist; track names take no extension (\"orbit\")"
            "--track|orbit.cam|--frames|2" TIMEOUT 60)
cli_case(exit_track_missing_no_frames shotrig-play 1 "the track would place no camera: there is no track \"absent\""
            "--track|absent|--frames|0" TIMEOUT 60)
# Key (1, 2, 3), no act.type: the eye at (-1, 2 + 1.5, 3) in every frame.
cli_case(exit_track_one_key shotrig-play 0 "2,66,-1,3.5,3,"
            "--resources|${x}/one|--track|one|--frames|3"
            "COPY=${data}/one_key.cam>${x}/one/resource/animation/one.cam" TIMEOUT 60)
cli_case(exit_scene_names_no_track shotrig-play 0 "no camera was placed: the scene names no track"
            "--scene|${data}/no_track_scene.json" TIMEOUT 60)
