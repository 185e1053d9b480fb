# SPDX-License-Identifier: MIT
# The files an installation holds (cmake/install.list), and the Debian package made of them
# with CPack (`make deb`). The package's dependencies are read from what the binary links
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
find_program(GZIP gzip REQUIRED)
function(tunx_compressed source output)
  add_custom_command(OUTPUT ${output} COMMAND ${GZIP} -9n -c ${source} > ${output} DEPENDS ${source} VERBATIM)
  set_property(GLOBAL APPEND PROPERTY tunx_compressed_files ${output})
endfunction()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The files of an installation, from the list `make install` reads too; the list's head says
# how its lines read. The package takes each file's package folder where one is given.
set(install_list ${PROJECT_SOURCE_DIR}/cmake/install.list)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${install_list})
file(STRINGS ${install_list} install_lines REGEX "^[^#]")
foreach(line IN LISTS install_lines)
  separate_arguments(entry UNIX_COMMAND "${line}")
  list(LENGTH entry fields)
  if(fields EQUAL 0)
    continue()
  endif()
  list(GET entry 0 source)
  list(GET entry 1 folder)
  set(name)
  set(rename)
  if(fields GREATER 2)
    list(GET entry 2 name)
    set(rename RENAME ${name})
  endif()
  if(fields GREATER 3)
    list(GET entry 3 folder)
  endif()
  if(NOT source MATCHES "/")
    install(TARGETS ${source} RUNTIME DESTINATION ${folder})
  elseif(folder MATCHES "^share/man/")
    get_filename_component(page ${source} NAME)
    if(name)
      set(page ${name})
    endif()
    tunx_compressed(${PROJECT_SOURCE_DIR}/${source} ${packaging_dir}/${page}.gz)
    install(FILES ${packaging_dir}/${page}.gz DESTINATION ${folder})
  else()
    # Files one by one: a directory install of the songs would also make every folder beside
    # them (the ringtones they were imported from), empty.
    file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
    install(FILES ${files} DESTINATION ${folder} ${rename})
  endif()
endforeach()

# The package's own papers: the licence as Debian names it, and the changelog.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${packaging_dir}/changelog @ONLY)
tunx_compressed(${packaging_dir}/changelog ${packaging_dir}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${packaging_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
get_property(compressed GLOBAL PROPERTY tunx_compressed_files)
add_custom_target(tunx_packaging_files ALL DEPENDS ${compressed})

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
