# Each target sees only the folders it may use. Its include path is a folder of the build tree,
# include/<target>/, that holds a link to each of its own source folders; what it links adds
# theirs. A header of a layer it may not use is "No such file" there, whatever the include line
# says (a quoted include also searches the including file's own folder: siblings of one layer).
function(shotrig_include_root target scope)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    # A link that an earlier configure made for a folder no longer listed goes (the link, never
    # what it points at: the walk does not follow links).
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
    foreach(entry ${entries})
        if(IS_SYMLINK ${root}/${entry} AND NOT entry IN_LIST ARGN)
            file(REMOVE ${root}/${entry})
        endif()
    endforeach()
    foreach(folder ${ARGN})
        get_filename_component(parent ${root}/${folder} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        if(NOT IS_SYMLINK ${root}/${folder})
            file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${target} ${scope} ${root})
    # Source sites (__FILE__ in a header's macro) read relative to the project, as from the source
    # tree: GCC takes the last map that matches, Clang the longest, both this one over the
    # project's own.
    if(SHOTRIG_MSVC_ABI)
        target_compile_options(${target} ${scope} "/clang:-fmacro-prefix-map=${root}/=")
    else()
        target_compile_options(${target} ${scope} -fmacro-prefix-map=${root}/=)
    endif()
endfunction()
