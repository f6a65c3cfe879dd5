# The layers of docs/STYLE.md, kept by the build: every #include of the program's sources is read,
# and one that points to a layer its folder may not use fails the build with the file, the line
# and the rule. Included from the top CMakeLists.txt (halumo_check_layers), and run on its own as
#   cmake -DSOURCE_DIR=... -DQT_CORE_DIRS=DIR|DIR... [-DSTAMP=FILE] -P cmake/CheckLayers.cmake

# The project folders each folder may include, besides its own. "platform" alone is the
# interfaces (platform/*.h); "platform/" with a slash is every platform folder.
set(HALUMO_LAYER_base "base")
set(HALUMO_LAYER_platform "base;platform")
set(HALUMO_LAYER_pad "base;platform;pad")
set(HALUMO_LAYER_midi "base;platform;pad;midi")
set(HALUMO_LAYER_setup "base;platform;pad;midi;setup")
set(HALUMO_LAYER_platform_impl "base;platform;platform/")
set(HALUMO_LAYER_view "base;platform;pad;midi;view")
set(HALUMO_LAYER_app "base;platform;platform/;pad;midi;setup;view;app")
# Folders whose code runs without a window: Qt Core alone.
set(HALUMO_CORE_ONLY base platform pad midi setup)
set(HALUMO_LAYER_FOLDERS base platform pad midi setup view app)

if(NOT CMAKE_SCRIPT_MODE_FILE)
    # Makes the libraries wait for the check; it runs again when a source is changed.
    function(halumo_check_layers)
        set(sources)
        foreach(folder IN LISTS HALUMO_LAYER_FOLDERS)
            file(GLOB_RECURSE found CONFIGURE_DEPENDS
                ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
            list(APPEND sources ${found})
        endforeach()
        get_target_property(qt_core_dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
        # A list cannot pass through the command line whole: "|" stands for ";".
        string(REPLACE ";" "|" qt_core_dirs "${qt_core_dirs}")
        set(stamp ${CMAKE_CURRENT_BINARY_DIR}/halumo_layers.stamp)
        add_custom_command(OUTPUT ${stamp}
            COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
                "-DQT_CORE_DIRS=${qt_core_dirs}" -DSTAMP=${stamp}
                -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
            DEPENDS ${sources} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
            COMMENT "Checking the layers' includes"
            VERBATIM)
        add_custom_target(halumo_layers DEPENDS ${stamp})
        foreach(target IN LISTS ARGN)
            add_dependencies(${target} halumo_layers)
        endforeach()
    endfunction()
    return()
endif()

# The layer a source file belongs to: its top folder, with the platform's implementations apart.
function(halumo_layer_of relative out)
    if(relative MATCHES "^platform/[^/]+/")
        set(${out} platform_impl PARENT_SCOPE)
    else()
        string(REGEX REPLACE "/.*" "" top "${relative}")
        set(${out} ${top} PARENT_SCOPE)
    endif()
endfunction()

# Whether a quoted include such as "midi/MidiOutput.h" lies in one of the allowed folders.
function(halumo_include_allowed include allowed out)
    set(ok FALSE)
    foreach(folder IN LISTS allowed)
        if(folder STREQUAL "platform")
            if(include MATCHES "^platform/[^/]+$")
                set(ok TRUE)
            endif()
        elseif(folder MATCHES "/$")
            string(FIND "${include}" "${folder}" at)
            if(at EQUAL 0)
                set(ok TRUE)
            endif()
        elseif(include MATCHES "^${folder}/")
            set(ok TRUE)
        endif()
    endforeach()
    set(${out} ${ok} PARENT_SCOPE)
endfunction()

set(qt_dirs)
string(REPLACE "|" ";" QT_CORE_DIRS "${QT_CORE_DIRS}")
foreach(dir IN LISTS QT_CORE_DIRS)
    if(NOT dir MATCHES "\\$<" AND IS_DIRECTORY "${dir}")
        list(APPEND qt_dirs "${dir}")
    endif()
endforeach()

set(faults)
foreach(folder IN LISTS HALUMO_LAYER_FOLDERS)
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h
        ${SOURCE_DIR}/${folder}/*.cpp)
    foreach(relative IN LISTS files)
        halumo_layer_of(${relative} layer)
        set(allowed ${HALUMO_LAYER_${layer}})
        list(FIND HALUMO_CORE_ONLY ${layer} core_only)
        file(STRINGS ${SOURCE_DIR}/${relative} lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS lines)
            if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
                set(include ${CMAKE_MATCH_1})
                halumo_include_allowed("${include}" "${allowed}" ok)
                # main.cpp builds the real platform into the window; the rest of app/ does not.
                if(ok AND layer STREQUAL "app" AND include MATCHES "^platform/[^/]+/"
                   AND NOT relative STREQUAL "app/main.cpp")
                    set(ok FALSE)
                endif()
                if(NOT ok)
                    string(REPLACE ";" ", " shown "${allowed}")
                    get_filename_component(dir ${relative} DIRECTORY)
                    list(APPEND faults "${relative}: \"${include}\": ${dir}/ may include only ${shown}")
                endif()
            elseif(core_only GREATER -1 AND line MATCHES "#[ \t]*include[ \t]*<(Q[^>]*)>")
                # Qt headers: only Qt Core's, so that this layer builds and runs without a window.
                set(header ${CMAKE_MATCH_1})
                set(found FALSE)
                if(header MATCHES "^Qt[A-Za-z]*/" AND NOT header MATCHES "^QtCore/")
                    set(found FALSE)
                else()
                    foreach(dir IN LISTS qt_dirs)
                        if(EXISTS "${dir}/${header}")
                            set(found TRUE)
                        endif()
                    endforeach()
                endif()
                if(NOT found)
                    get_filename_component(dir ${relative} DIRECTORY)
                    list(APPEND faults "${relative}: <${header}> is not Qt Core: ${dir}/ runs without widgets")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "An include crosses the layers (docs/STYLE.md, Layout):\n  ${text}")
endif()
if(STAMP)
    file(TOUCH ${STAMP})
endif()
