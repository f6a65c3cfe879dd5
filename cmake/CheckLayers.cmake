# The layers of docs/STYLE.md, kept by the build: every #include of the program's sources is read,
# and one that points to a layer its folder may not use fails the build with the file, the line
# and the rule. Included from the top CMakeLists.txt (halumo_check_layers), and run on its own as
#   cmake -DSOURCE_DIR=... -DQT_CORE_DIRS=DIR|DIR... [-DSTAMP=FILE] -P cmake/CheckLayers.cmake

# The project folders each folder may include, besides its own: ports/ holds the interfaces of
# the services, platform/ their real implementations.
set(HALUMO_LAYER_base "base")
set(HALUMO_LAYER_ports "base;ports")
set(HALUMO_LAYER_pad "base;ports;pad")
set(HALUMO_LAYER_midi "base;ports;pad;midi")
set(HALUMO_LAYER_setup "base;ports;pad;midi;setup")
set(HALUMO_LAYER_platform "base;ports;platform")
set(HALUMO_LAYER_view "base;ports;pad;midi;view")
set(HALUMO_LAYER_app "base;ports;pad;midi;setup;view;app")
# app/main.cpp alone builds the real platform into the window.
set(HALUMO_LAYER_app/main.cpp "base;ports;platform;pad;midi;setup;view;app")
# Folders whose code runs without a window: Qt Core alone.
set(HALUMO_CORE_ONLY base ports pad midi setup)
set(HALUMO_LAYER_FOLDERS base ports platform pad midi setup view app)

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

# The layer a source file belongs to: the file itself where the table names it, else its top
# folder.
function(halumo_layer_of relative out)
    if(DEFINED HALUMO_LAYER_${relative})
        set(${out} ${relative} PARENT_SCOPE)
    else()
        string(REGEX REPLACE "/.*" "" top "${relative}")
        set(${out} ${top} PARENT_SCOPE)
    endif()
endfunction()

# Whether a quoted include such as "midi/MidiOutput.h" lies in one of the allowed folders.
function(halumo_include_allowed include allowed out)
    set(ok FALSE)
    foreach(folder IN LISTS allowed)
        if(include MATCHES "^${folder}/")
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
        string(REGEX REPLACE "/.*" "" top "${relative}")
        list(FIND HALUMO_CORE_ONLY ${top} core_only)
        file(STRINGS ${SOURCE_DIR}/${relative} lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS lines)
            if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
                set(include ${CMAKE_MATCH_1})
                halumo_include_allowed("${include}" "${allowed}" ok)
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
