# Installing the program, and packing the installed tree as a Debian package:
#   cmake --build build && cpack --config build/CPackConfig.cmake -G DEB -B <dir>
# The resources and the simulated device bring their own install rules.

install(TARGETS tolvanrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(TOLVANRIX_PACKAGE_MAINTAINER "The Tolvanrix developers <tolvanrix@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(package_name tolvanrix)

# What Debian wants of every package in /usr/share/doc/<package>: the
# copyright in the machine-readable format, made from LICENSE, and the
# changelog, made from the release history in the metainfo. The package is
# native (its version has no Debian revision), so the changelog is
# changelog.gz, not changelog.Debian.gz.
include(${PROJECT_SOURCE_DIR}/cmake/documents.cmake)
set(debian_doc_dir ${CMAKE_BINARY_DIR}/debian)
set(license_file ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license_file})
file(READ ${license_file} license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*)$")
    message(FATAL_ERROR "${license_file} has no line \"Copyright (c) YEAR HOLDER\" before the license text")
endif()
set(copyright_holders "${CMAKE_MATCH_1}")
# Each line indented by one space, and empty lines written " .".
string(STRIP "${CMAKE_MATCH_2}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/copyright.in ${debian_doc_dir}/copyright @ONLY)
tolvanrix_write_debian_changelog(${PROJECT_SOURCE_DIR}/resources/tolvanrix.metainfo.xml.in
    ${package_name} "${TOLVANRIX_PACKAGE_MAINTAINER}" ${debian_doc_dir}/changelog)
tolvanrix_gzip(${debian_doc_dir}/changelog debian_changelog)
add_custom_target(tolvanrix_debian_changelog ALL DEPENDS ${debian_changelog})
install(FILES ${debian_doc_dir}/copyright ${debian_changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package_name})

set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VENDOR "The Tolvanrix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# One line each, as Debian shows them: dpkg wants lines under 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Tolvanrix is a small, fast desktop serial terminal. Pick a port and a"
    "baud rate, connect and type a line: the line goes to the device followed"
    "by a line feed, and every byte the device sends back is shown in"
    "hexadecimal, one line per read, as it arrives."
    "."
    "A simulated serial device, tolvanrix-simdevice, comes with it for trying"
    "the program without hardware.")
set(CPACK_PACKAGE_CONTACT "${TOLVANRIX_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# A Debian package lives under /usr whatever prefix the build was configured
# with; the program finds its panel relative to itself, so that is enough.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVANRIX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps (package dpkg-dev, with file) finds the libraries the
# executables link against: libc, libstdc++, the Qt Core, Gui, Widgets,
# SerialPort and UiTools libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads plugins at run time, which no linker records: libqt6svg6 holds the
# SVG image-format and icon-engine plugins, without which the window has no
# icon. The xcb and offscreen platform plugins come with libqt6gui6.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")

include(CPack)
