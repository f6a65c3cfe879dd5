# Install rules and the Debian package.
include(GNUInstallDirs)

# Compiles resources/halumo.qrc (the window icon) into the executable.
set_target_properties(halumo PROPERTIES AUTORCC ON)

set(HALUMO_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
set(HALUMO_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

install(TARGETS halumo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${HALUMO_DATA_DIR}/halumo.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The set-up files' MIME type; dpkg's trigger updates the MIME database.
install(FILES ${HALUMO_DATA_DIR}/halumo-setup.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME halumo.xml)
install(FILES ${HALUMO_DATA_DIR}/halumo.svg DESTINATION ${HALUMO_ICON_DIR}/scalable/apps)
foreach(size 48 256)
    install(FILES ${HALUMO_DATA_DIR}/halumo-${size}.png
        DESTINATION ${HALUMO_ICON_DIR}/${size}x${size}/apps RENAME halumo.png)
endforeach()
# Debian's place for the licence; CMAKE_INSTALL_DOCDIR would follow the project's capital H.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/halumo RENAME copyright)

# The Debian package, made from the rules above: cpack -G DEB in a Release build directory.
set(HALUMO_PACKAGE_MAINTAINER "The Halumo developers <halumo@example.org>"
    CACHE STRING "Maintainer field of the Debian package: name <email>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halumo)
set(CPACK_PACKAGE_VENDOR "The Halumo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn the touchpad or the mouse into a MIDI controller")
set(CPACK_PACKAGE_DESCRIPTION [=[
Halumo moves one point over a pad with the touchpad, or with the mouse over an
on-screen pad, and plays it as MIDI. Each axis (X, Y and the pressure) can send
pitch wheel and a control change on its own channel; X and Y can also play notes
while the pad's button is held, the pressure giving the velocity. A centering
spring lets released axes glide back to the middle.

Synths and DAWs connect to Halumo's own MIDI output port on the ALSA sequencer
or on JACK, or Halumo sends straight to another program's MIDI input.]=])
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${HALUMO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Loaded at run time, so no linker dependency names them: the X11 platform plugin and the SVG
# icon engine that draws the window icon.
set(HALUMO_PLUGIN_DEPENDS "qt6-qpa-plugins, libqt6svg6")
find_program(HALUMO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(HALUMO_DPKG_SHLIBDEPS)
    # The libraries the executable links, with the versions it was built against.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS ${HALUMO_PLUGIN_DEPENDS})
else()
    # The names on Debian 12.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6widgets6, librtmidi6, libevdev2, libxcb1, ${HALUMO_PLUGIN_DEPENDS}")
endif()
# aconnect (alsa-utils) and the patchbays connect the port; evemu-record records a touchpad.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qpwgraph | qjackctl, alsa-utils, evemu-tools")

include(CPack)
