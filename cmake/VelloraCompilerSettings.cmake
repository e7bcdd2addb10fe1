# Warning set and sanitizer switch shared by every target of the project.
add_compile_options(-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
if(VELLORA_WERROR)
    add_compile_options(-Werror)
endif()

# lld links the test programs and the app library several times faster than the default linker,
# which matters most for the links that end a fresh build.
option(VELLORA_LLD "Link with lld when it is installed" ON)
find_program(VELLORA_LLD_PROGRAM ld.lld)
if(VELLORA_LLD AND VELLORA_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
endif()

if(VELLORA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# One layer of the application: an object library built from every source file in its folder.
# The objects end up in libvellora_app.so. A layer sees only its own folder and the folders of the
# layers it links (through an include root of its own, below), so an upward include does not
# compile; vellora_check_layers() adds the build step that refuses the ways around that.
function(vellora_add_layer name)
    cmake_parse_arguments(LAYER "" "DIR" "EXCLUDE;LINK" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${LAYER_DIR}/*.cpp" "${LAYER_DIR}/*.h" "${LAYER_DIR}/*.qrc")
    foreach(excluded IN LISTS LAYER_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "^${LAYER_DIR}/${excluded}/")
    endforeach()
    _vellora_layer_include_root(${name} "${LAYER_DIR}" "${LAYER_EXCLUDE}" root)
    _vellora_record_layer(${name} "${LAYER_DIR}" "${LAYER_EXCLUDE}" "${LAYER_LINK}" "${sources}")
    if(NOT sources)
        # An empty layer is an interface library: it becomes an object library (with a fresh moc
        # step) the first time a source file appears.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${root}" "${VELLORA_GENERATED_DIR}")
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
    target_include_directories(${name} PUBLIC "${root}" "${VELLORA_GENERATED_DIR}")
    target_link_libraries(${name} PUBLIC ${LAYER_LINK})
    get_property(qt_modules GLOBAL PROPERTY VELLORA_LAYER_QT_${name})
    vellora_precompile_headers(${name} ${qt_modules})
endfunction()

# <build>/layer-include/<layer>/<folder under src>: a link to the layer's folder (or, when parts of
# it belong to other layers, a folder of links to the rest). Linked layers pass their roots on, so
# "core/…" resolves for every layer and "data/…" only for the layers that link data.
function(_vellora_layer_include_root name dir excluded out)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}/src" "${dir}")
    set(root "${CMAKE_BINARY_DIR}/layer-include/${name}")
    # Removes links, never what they point to.
    file(REMOVE_RECURSE "${root}")
    if(NOT excluded)
        get_filename_component(parent "${root}/${relative}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(CREATE_LINK "${dir}" "${root}/${relative}" SYMBOLIC)
    else()
        file(MAKE_DIRECTORY "${root}/${relative}")
        file(GLOB entries LIST_DIRECTORIES true RELATIVE "${dir}" "${dir}/*")
        foreach(entry IN LISTS entries)
            if(NOT entry IN_LIST excluded)
                file(CREATE_LINK "${dir}/${entry}" "${root}/${relative}/${entry}" SYMBOLIC)
            endif()
        endforeach()
    endif()
    set(${out} "${root}" PARENT_SCOPE)
endfunction()

# What the layer check needs of each layer: its folder, the folders it leaves to other layers, the
# layers and Qt modules it may use (its own links and, through them, theirs) and its sources.
function(_vellora_record_layer name dir excluded links sources)
    set(sees ${name})
    set(qt_modules "")
    foreach(link IN LISTS links)
        if(link MATCHES "^Qt6::")
            _vellora_qt_modules(${link} qt_modules)
        elseif(link MATCHES "^vellora_")
            get_property(linked_sees GLOBAL PROPERTY VELLORA_LAYER_SEES_${link})
            get_property(linked_qt GLOBAL PROPERTY VELLORA_LAYER_QT_${link})
            list(APPEND sees ${linked_sees})
            list(APPEND qt_modules ${linked_qt})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES sees)
    list(REMOVE_DUPLICATES qt_modules)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}/src" "${dir}")
    set_property(GLOBAL APPEND PROPERTY VELLORA_LAYERS ${name})
    set_property(GLOBAL PROPERTY VELLORA_LAYER_FOLDER_${name} "${relative}")
    set_property(GLOBAL PROPERTY VELLORA_LAYER_EXCLUDE_${name} "${excluded}")
    set_property(GLOBAL PROPERTY VELLORA_LAYER_SEES_${name} "${sees}")
    set_property(GLOBAL PROPERTY VELLORA_LAYER_QT_${name} "${qt_modules}")
    set_property(GLOBAL PROPERTY VELLORA_LAYER_SOURCES_${name} "${sources}")
endfunction()

# The Qt module of `target` ("QtWidgets" for Qt6::Widgets) and the Qt modules it links, added to
# the list `out`.
function(_vellora_qt_modules target out)
    set(modules ${${out}})
    if(target MATCHES "^Qt6::([A-Za-z0-9]+)$" AND NOT "Qt${CMAKE_MATCH_1}" IN_LIST modules)
        list(APPEND modules "Qt${CMAKE_MATCH_1}")
        if(TARGET ${target})
            get_target_property(dependencies ${target} INTERFACE_LINK_LIBRARIES)
            foreach(dependency IN LISTS dependencies)
                if(dependency MATCHES "^Qt6::[A-Za-z0-9]+$")
                    _vellora_qt_modules(${dependency} modules)
                endif()
            endforeach()
        endif()
    endif()
    set(${out} "${modules}" PARENT_SCOPE)
endfunction()

# A build step (part of the default target) that refuses, in any layer declared so far, an include
# the layer's include root would not stop: a quote include that climbs out of its folder ("../"), a
# Qt header named by a module the layer does not link (<QtWidgets/QWidget>), and, with a message
# naming both layers, a project header of a layer it does not link.
function(vellora_check_layers)
    get_property(layers GLOBAL PROPERTY VELLORA_LAYERS)
    set(manifest "")
    set(all_sources "")
    foreach(layer IN LISTS layers)
        foreach(field FOLDER EXCLUDE SEES QT SOURCES)
            get_property(value GLOBAL PROPERTY VELLORA_LAYER_${field}_${layer})
            string(REPLACE ";" "," value "${value}")
            string(APPEND manifest "${layer}|${field}|${value}\n")
        endforeach()
        get_property(sources GLOBAL PROPERTY VELLORA_LAYER_SOURCES_${layer})
        list(APPEND all_sources ${sources})
    endforeach()
    set(manifest_file "${CMAKE_BINARY_DIR}/layers.txt")
    file(WRITE "${manifest_file}.new" "${manifest}")
    file(COPY_FILE "${manifest_file}.new" "${manifest_file}" ONLY_IF_DIFFERENT)
    set(stamp "${CMAKE_BINARY_DIR}/layers.checked")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest_file} -DSTAMP=${stamp}
                -P "${PROJECT_SOURCE_DIR}/cmake/VelloraLayerCheck.cmake"
        DEPENDS "${manifest_file}" "${PROJECT_SOURCE_DIR}/cmake/VelloraLayerCheck.cmake" ${all_sources}
        COMMENT "Checking that every layer includes only what it links"
        VERBATIM)
    add_custom_target(vellora_layer_check ALL DEPENDS "${stamp}")
endfunction()
