# Install rules and the Debian package.
include(GNUInstallDirs)

# Compiles resources/halumo.qrc (the window icon) into the executable.
set_target_properties(halumo PROPERTIES AUTORCC ON)

set(HALUMO_PACKAGE_MAINTAINER "The Halumo developers <halumo@example.org>"
    CACHE STRING "Maintainer field of the Debian package: name <email>")
set(HALUMO_HOMEPAGE "https://halumo.example.org/")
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
# The udev rule that lets the user at the seat read touchpads (only). Debian 12 keeps udev's rules
# in /lib/udev/rules.d, where the package puts it (scripts/package.sh); a plain install goes
# under the prefix, where udev also looks for /usr and /usr/local.
set(HALUMO_UDEV_RULES_DIR lib/udev/rules.d CACHE PATH
    "Where the touchpad's udev rule is installed")
install(FILES ${HALUMO_DATA_DIR}/70-halumo-touchpad.rules DESTINATION ${HALUMO_UDEV_RULES_DIR})
# AppStream metadata: software centres list Halumo by it.
install(FILES ${HALUMO_DATA_DIR}/org.example.halumo.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page and the changelog, compressed as Debian keeps them (gzip -9n: no name or time
# stamp inside, so the same source gives the same bytes).
set(HALUMO_GZIPPED)
foreach(pair "docs/halumo.1:halumo.1.gz" "data/changelog:changelog.gz")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 source)
    list(GET pair 1 gzipped)
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${gzipped}
        COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${CMAKE_CURRENT_BINARY_DIR}/${gzipped}
        DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
    list(APPEND HALUMO_GZIPPED ${CMAKE_CURRENT_BINARY_DIR}/${gzipped})
endforeach()
add_custom_target(halumo_docs ALL DEPENDS ${HALUMO_GZIPPED})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/halumo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence in Debian's machine-readable copyright format, from LICENSE (its one home): the
# notice after the copyright line, each line indented by one space and empty lines as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE HALUMO_LICENCE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" HALUMO_HOLDER "${HALUMO_LICENCE}")
set(HALUMO_HOLDER ${CMAKE_MATCH_1})
string(FIND "${HALUMO_LICENCE}" "Permission" HALUMO_NOTICE_START)
string(SUBSTRING "${HALUMO_LICENCE}" ${HALUMO_NOTICE_START} -1 HALUMO_NOTICE)
string(STRIP "${HALUMO_NOTICE}" HALUMO_NOTICE)
string(REPLACE "\n" "\n " HALUMO_NOTICE "${HALUMO_NOTICE}")
string(REPLACE "\n \n" "\n .\n" HALUMO_NOTICE "${HALUMO_NOTICE}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Halumo
Upstream-Contact: ${HALUMO_PACKAGE_MAINTAINER}
Source: ${HALUMO_HOMEPAGE}

Files: *
Copyright: ${HALUMO_HOLDER}
License: Expat
 ${HALUMO_NOTICE}
")

# Debian's place for the documentation; CMAKE_INSTALL_DOCDIR would follow the project's capital H.
set(HALUMO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/halumo)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${HALUMO_DOC_DIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${HALUMO_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${HALUMO_DOC_DIR})
# What the installed README links, where it links it: the window's pictures and the code's layout.
install(FILES ${PROJECT_SOURCE_DIR}/docs/screenshot.png
    ${PROJECT_SOURCE_DIR}/docs/screenshot-rows.png ${PROJECT_SOURCE_DIR}/docs/STYLE.md
    DESTINATION ${HALUMO_DOC_DIR}/docs)

# The Debian package, made from the rules above: cpack -G DEB in a Release build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halumo)
set(CPACK_PACKAGE_VENDOR "The Halumo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn the touchpad or the mouse into a MIDI controller")
set(CPACK_PACKAGE_DESCRIPTION [=[
Halumo moves one point over a pad with the touchpad, or with the mouse
over an on-screen pad, and plays it as MIDI. Each axis (X, Y and the
pressure) can send pitch wheel and a control change on its own channel;
X and Y can also play notes while the pad's button is held, the pressure
giving the velocity. A centering spring lets released axes glide back to
the middle.

Synths and DAWs connect to Halumo's own MIDI output port on the ALSA
sequencer or on JACK, or Halumo sends straight to another program's MIDI
input.]=])
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${HALUMO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${HALUMO_HOMEPAGE})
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
        "libqt6widgets6, libasound2, libjack-jackd2-0 | libjack-0.125, libevdev2, libxcb1, ${HALUMO_PLUGIN_DEPENDS}")
endif()
# The narrow face the window's fixed-pixel layout is drawn for; others may cut captions short.
# Qt's Wayland platform plugin: the window runs natively on a Wayland desktop with it, and on
# Xwayland without.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, qt6-wayland")
# aconnect (alsa-utils) and the patchbays connect the port; evemu-record records a touchpad.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qpwgraph | qjackctl, alsa-utils, evemu-tools")

# After installing and after removing: udev applies the touchpad's rule, or its absence, to the
# devices that are there already.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${HALUMO_DATA_DIR}/postinst ${HALUMO_DATA_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
