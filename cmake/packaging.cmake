# SPDX-License-Identifier: MIT
# The files an installation holds, and the Debian package made of them with CPack
# (`make deb`). The package's dependencies are read from what the binary links
# (dpkg-shlibdeps); SDL2 and libpulse, which the program opens with dlopen only when it
# plays and without which it plays in silence, are recommended.
include(GNUInstallDirs)

set(TUNX_MAINTAINER "The tunx authors <maintainers@tunx.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
# The packaging lives with the program, so the package is a native one: its version is the
# program's, with no Debian revision, and its changelog is changelog.gz.
set(TUNX_DEB_VERSION ${PROJECT_VERSION})

# Debian wants manual pages and changelogs compressed, at the highest level and without a
# time stamp inside, so that two builds of one source give the same bytes.
set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${packaging_dir}/changelog @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${packaging_dir}/tunx.1.gz
                   COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/docs/tunx.1 > ${packaging_dir}/tunx.1.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/docs/tunx.1 VERBATIM)
add_custom_command(OUTPUT ${packaging_dir}/changelog.gz
                   COMMAND ${GZIP} -9n -c ${packaging_dir}/changelog > ${packaging_dir}/changelog.gz
                   DEPENDS ${packaging_dir}/changelog VERBATIM)
add_custom_target(tunx_packaging_files ALL DEPENDS ${packaging_dir}/tunx.1.gz ${packaging_dir}/changelog.gz)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS tunx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/tunx.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The songs alone: a directory install would also make every folder beside them (the
# ringtones they were imported from), empty.
file(GLOB bundled_songs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/songs/*.TN)
install(FILES ${bundled_songs} DESTINATION ${CMAKE_INSTALL_DATADIR}/tunx/songs)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${packaging_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where each shell looks for the completions of a packaged program.
install(FILES ${PROJECT_SOURCE_DIR}/completions/tunx.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tunx)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_tunx DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/completions/tunx.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tunx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${TUNX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen player for tune song files")
set(CPACK_PACKAGE_DESCRIPTION
    "tunx plays tune song files: plain-text scripts of tones, rests and comments,
durations in hundredths of a second. It re-creates a 1991 full-screen DOS
player: the same 80 x 25 colour screen, prompt, listing, playback, note trace
and summary, in any terminal, with sound through the host's audio system.

From the shell it also:
 - checks songs line by line, in the form editors read (--check);
 - plays them with no screen, from files or a pipe (--play);
 - renders them to WAV, FLAC or Ogg Vorbis (--render);
 - exports them as MIDI, a GRUB boot tune or a beep script (--export);
 - imports RTTTL ringtones, MIDI files, GRUB tunes, beep lines (--import);
 - lists the songs the player lists, and the audio outputs (--list,
   --list-devices).

The bundled songs are in /usr/share/tunx/songs: tunx -C /usr/share/tunx/songs")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0, libpulse0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
