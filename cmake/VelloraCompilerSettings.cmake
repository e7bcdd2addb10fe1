# Warning set and sanitizer switch shared by every target of the project.
add_compile_options(-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
if(VELLORA_WERROR)
    add_compile_options(-Werror)
endif()

if(VELLORA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# One layer of the application: an object library built from every source file in its folder.
# The objects end up in libvellora_app.so; what a layer may include is limited to what it links,
# so the direction features -> app -> state -> data -> domain -> core shows in the build.
function(vellora_add_layer name)
    cmake_parse_arguments(LAYER "" "DIR" "EXCLUDE;LINK" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${LAYER_DIR}/*.cpp" "${LAYER_DIR}/*.h" "${LAYER_DIR}/*.qrc")
    foreach(excluded IN LISTS LAYER_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${LAYER_DIR}/${excluded}/")
    endforeach()
    if(NOT sources)
        # An empty layer is an interface library: it becomes an object library (with a fresh moc
        # step) the first time a source file appears.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src" "${VELLORA_GENERATED_DIR}")
        target_link_libraries(${name} INTERFACE ${LAYER_LINK})
        return()
    endif()
    add_library(${name} OBJECT ${sources})
    # With Ninja, moc only reruns when a file it already knows changes, so a QObject header that
    # the glob newly finds would go unprocessed in an incremental build. When the list of files
    # differs from the last configure, drop moc's time stamp so that it runs again.
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt")
    set(previous "")
    if(EXISTS "${list_file}")
        file(READ "${list_file}" previous)
    endif()
    if(NOT previous STREQUAL "${sources}")
        file(WRITE "${list_file}" "${sources}")
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp")
    endif()
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${VELLORA_GENERATED_DIR}")
    target_link_libraries(${name} PUBLIC ${LAYER_LINK})
endfunction()
