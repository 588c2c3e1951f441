# The module's sources, one list for every leg: the GNU legs build them as the libraries below
# the module, the Microsoft-ABI leg (cmake/msvc/leg.cmake) into its DLL directly.

# The rules the module plays by; the rules library holds them, the motion of a scene's model,
# which only the development host and the scene file use (its rounding would be one more import
# of the Microsoft-ABI DLL), and the bake of control keys, which only the tools use.
set(SHOTRIG_MODULE_RULES_SOURCES
    rules/camera_matrix.cpp
    rules/clock.cpp
    rules/eye_height.cpp
    rules/host_camera.cpp
    rules/track_limits.cpp
    rules/track_name.cpp)
set(SHOTRIG_RULES_SOURCES ${SHOTRIG_MODULE_RULES_SOURCES} rules/bake.cpp rules/motion.cpp)
set(SHOTRIG_ENGINE_COMMON_SOURCES
    common_h/attributes.cpp
    common_h/entity.cpp
    common_h/exs.cpp
    common_h/host_pointers.cpp)
set(SHOTRIG_MODULE_OBJECT_SOURCES
    module/class_descriptor_base.cpp
    module/dma_interface.cpp
    shotrig/attached_models.cpp
    shotrig/playback.cpp
    shotrig/shotrig.cpp
    shotrig/track_loader.cpp)
list(TRANSFORM SHOTRIG_MODULE_RULES_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
list(TRANSFORM SHOTRIG_RULES_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
list(TRANSFORM SHOTRIG_ENGINE_COMMON_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
list(TRANSFORM SHOTRIG_MODULE_OBJECT_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
# The folders the module's own include path holds: no tools, no development host.
set(SHOTRIG_MODULE_FOLDERS host rules common_h module shotrig)
