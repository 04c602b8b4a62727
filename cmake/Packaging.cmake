# SPDX-License-Identifier: GPL-3.0-or-later
# Installed documentation and the Debian package (cpack -G DEB, or scripts/package.sh).
# The package installs under /usr: the binary, its private encoder library and capture backends in
# lib/tapvox, the desktop entry, icons, metainfo, the manual page and share/doc/tapvox (copyright,
# changelog.gz).

# The project's contact, named in the package and its changelog.
set(TAPVOX_MAINTAINER "The Tapvox developers <tapvox@tapvox.org>")

find_program(TAPVOX_GZIP gzip REQUIRED)

# Manual page and changelog, compressed as Debian wants them: best compression, no timestamp.
set(tapvox_doc_dir ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/res/man/tapvox.1.in ${tapvox_doc_dir}/tapvox.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${tapvox_doc_dir}/changelog @ONLY)
foreach(doc tapvox.1 changelog)
  add_custom_command(OUTPUT ${tapvox_doc_dir}/${doc}.gz
                     COMMAND ${TAPVOX_GZIP} -9 -n -c ${tapvox_doc_dir}/${doc} > ${tapvox_doc_dir}/${doc}.gz
                     DEPENDS ${tapvox_doc_dir}/${doc}
                     VERBATIM)
endforeach()
add_custom_target(tapvox_docs ALL DEPENDS ${tapvox_doc_dir}/tapvox.1.gz ${tapvox_doc_dir}/changelog.gz)

install(FILES ${tapvox_doc_dir}/tapvox.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${tapvox_doc_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tapvox)

set(CPACK_PACKAGE_NAME tapvox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tapvox developers")
set(CPACK_PACKAGE_CONTACT "${TAPVOX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "record from a capture source straight to MP3")
# The extended description, each line shorter than 80 columns once indented by one space.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Tapvox is a small desktop recorder. One window records live audio from a\n"
       "capture source of the sound server (PulseAudio or PipeWire) or of ALSA: a\n"
       "microphone or line input, or the monitor of an output, which records what\n"
       "the computer plays. It takes the default source or the one named with\n"
       "--source, encodes it to MP3 with LAME while it records, and writes it to\n"
       "the file you name.\n"
       "\n"
       "While it records it shows the elapsed time, the file size, the average and\n"
       "the current bitrate, the recording time left on the drive and a two-channel\n"
       "peak meter with peak hold. Recordings can be paused and resumed; the encoder\n"
       "settings of the next recording are chosen in an options dialog.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The dialogs' face: the metrics their templates were laid out for. Without it texts widen. Qt's
# Wayland plugin: without it a Wayland session runs the window through XWayland, and one without
# XWayland cannot show it at all.
# Qt's own catalogues: the message boxes' buttons in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-liberation2 | fonts-croscore, qt6-wayland, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Files 0644 and directories 0755 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# CPack calls ldconfig from postinst and postrm for any library below /usr/lib. The encoder
# library is private and opened by its path, so the finished package drops those scripts.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebDropLdconfig.cmake)

include(CPack)
