# Installation with GNUInstallDirs, and the Debian packages through CPack,
# built by scripts/package with CMAKE_INSTALL_BINDIR=games. Every file goes
# in a component, and each component is a package of its own:
#   game    ochimono: the terminal game and the scenario runner, no window system
#   window  ochimono-window: the window, its desktop entry, icons and metainfo
#   board   ochimono-board: the board, a server beside the game
# A new package is a new component here: its files, a description file
# packaging/description-NAME.txt, and its line in OCHIMONO_PACKAGES below.
include(GNUInstallDirs)
set(OCHIMONO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# The programs a player gets; the test executables stay in the build.
set(OCHIMONO_PROGRAMS ochimono-sim)
foreach(program ochimono ochimono-window)
  if(TARGET ${program})
    list(PREPEND OCHIMONO_PROGRAMS ${program})
  endif()
endforeach()
# The component a program's files go in.
function(ochimono_component_of program out)
  if(program STREQUAL "ochimono-window")
    set(${out} window PARENT_SCOPE)
  else()
    set(${out} game PARENT_SCOPE)
  endif()
endfunction()
foreach(program ${OCHIMONO_PROGRAMS})
  ochimono_component_of(${program} component)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endforeach()

# The window front end is started from the desktop's menu; packaging/icon
# installs the icon its entry names. Its AppStream metainfo describes it to
# software centres; the screenshot it names is the one packaging/icon draws,
# to be published at that address.
set(OCHIMONO_SCREENSHOT_URL "https://example.org/ochimono/screenshot.png"
  CACHE STRING "Where the metainfo says the screenshot the build draws is published")
if(TARGET ochimono-window)
  install(FILES ${OCHIMONO_PACKAGING_DIR}/ochimono.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    COMPONENT window)
  configure_file(${OCHIMONO_PACKAGING_DIR}/ochimono.metainfo.xml.in ${CMAKE_BINARY_DIR}/ochimono.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/ochimono.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
    COMPONENT window)
endif()

# Debian wants manual pages and changelogs compressed, and reproducibly: no
# name or time in the gzip header.
function(ochimono_gzip target source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9 -n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

# One manual page for all of them: the others are links to it.
set(OCHIMONO_MAN_DIR ${CMAKE_BINARY_DIR}/man)
configure_file(${PROJECT_SOURCE_DIR}/doc/ochimono.6.in ${OCHIMONO_MAN_DIR}/ochimono.6 @ONLY)
ochimono_gzip(ochimono-manual ${OCHIMONO_MAN_DIR}/ochimono.6 ${OCHIMONO_MAN_DIR}/ochimono.6.gz)
install(FILES ${OCHIMONO_MAN_DIR}/ochimono.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)
foreach(program ${OCHIMONO_PROGRAMS})
  if(NOT program STREQUAL "ochimono")
    file(CREATE_LINK ochimono.6.gz ${OCHIMONO_MAN_DIR}/${program}.6.gz SYMBOLIC)
    ochimono_component_of(${program} component)
    install(FILES ${OCHIMONO_MAN_DIR}/${program}.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT ${component})
  endif()
endforeach()

# The board, a server beside the game: its own manual page, and its
# systemd unit, which the admin enables. All in the component "board".
if(TARGET ochimono-board)
  install(TARGETS ochimono-board RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT board)
  configure_file(${PROJECT_SOURCE_DIR}/doc/ochimono-board.6.in ${OCHIMONO_MAN_DIR}/ochimono-board.6 @ONLY)
  ochimono_gzip(ochimono-board-manual ${OCHIMONO_MAN_DIR}/ochimono-board.6 ${OCHIMONO_MAN_DIR}/ochimono-board.6.gz)
  install(FILES ${OCHIMONO_MAN_DIR}/ochimono-board.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT board)
  # The unit names the program where it is installed: the prefix is known
  # only then (cmake --install --prefix, CPack's /usr), so it is written then.
  set(unit ${CMAKE_BINARY_DIR}/ochimono-board.service)
  install(CODE "
    set(CMAKE_INSTALL_FULL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${CMAKE_INSTALL_FULL_BINDIR}\")
      set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/\${CMAKE_INSTALL_FULL_BINDIR}\")
    endif()
    configure_file(\"${OCHIMONO_PACKAGING_DIR}/ochimono-board.service.in\" \"${unit}\" @ONLY)
    " COMPONENT board)
  install(FILES ${unit} DESTINATION lib/systemd/system COMPONENT board)
  # An nginx site for the board behind TLS, for the admin to copy.
  install(FILES ${OCHIMONO_PACKAGING_DIR}/ochimono-board.nginx
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ochimono-board/examples COMPONENT board)
  # Lintian's override belongs to the package alone: a component-wise
  # install (CPack's) takes it, a whole cmake --install does not.
  install(FILES ${OCHIMONO_PACKAGING_DIR}/ochimono-board.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ochimono-board COMPONENT board EXCLUDE_FROM_ALL)
endif()

# The package's Maintainer, which the changelog names too.
set(OCHIMONO_MAINTAINER "the ochimono authors <ochimono@example.org>"
  CACHE STRING "The Maintainer field of the Debian package")

# The copyright file, machine-readable (Debian's copyright format 1.0): our
# licence, then a paragraph for each thing built into the programs that has
# its own (the window's glyphs come from a font). The licence texts are the
# files themselves, as the format's continuation lines.
function(ochimono_license_text file out)
  file(READ ${file} text)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  # An empty line would end the paragraph: the format writes it as " .".
  string(REGEX REPLACE "\n \n" "\n .\n" text "${text}")
  string(REGEX REPLACE "\n \n" "\n .\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
ochimono_license_text(${PROJECT_SOURCE_DIR}/LICENSE license_text)
set(OCHIMONO_COPYRIGHT "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ochimono
Upstream-Contact: ${OCHIMONO_MAINTAINER}

Files: *
Copyright: 2026 the ochimono authors
License: Expat
${license_text}
")
set(OCHIMONO_NOTICES ${PROJECT_SOURCE_DIR}/LICENSE)
set(OCHIMONO_WINDOW_COPYRIGHT "${OCHIMONO_COPYRIGHT}")
if(TARGET ochimono-window)
  set(font_notice ${PROJECT_SOURCE_DIR}/src/shared/pixels/FONT-NOTICE)
  list(APPEND OCHIMONO_NOTICES ${font_notice})
  ochimono_license_text(${font_notice} font_text)
  string(APPEND OCHIMONO_WINDOW_COPYRIGHT "
Files: src/shared/pixels/glyphs.cpp
Copyright: Yasuyuki Furukawa <yasu@on.cs.keio.ac.jp>
           2001-2004 /efont/ Project
License: public-domain
${font_text}
Comment: The glyph tables of the pixel screen, generated in the build folder
 from the Shinonome bitmap fonts shnm8x16r and shnmk16 of the package
 xfonts-shinonome, and built into ochimono-window.
")
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OCHIMONO_NOTICES})
configure_file(${OCHIMONO_PACKAGING_DIR}/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
ochimono_gzip(ochimono-changelog ${CMAKE_BINARY_DIR}/changelog ${CMAKE_BINARY_DIR}/changelog.gz)

# The packages: COMPONENT=PACKAGE; the window's depends on the game's.
set(OCHIMONO_PACKAGES game=ochimono)
if(TARGET ochimono-window)
  list(APPEND OCHIMONO_PACKAGES window=ochimono-window)
endif()
if(TARGET ochimono-board)
  list(APPEND OCHIMONO_PACKAGES board=ochimono-board)
endif()

# Each package has its copyright file and the changelog in its own folder of
# share/doc, and its own description.
set(CPACK_COMPONENTS_ALL)
foreach(entry ${OCHIMONO_PACKAGES})
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 component)
  list(GET entry 1 package)
  string(TOUPPER ${component} COMPONENT)
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${package})
  set(copyright "${OCHIMONO_COPYRIGHT}")
  if(component STREQUAL "window")
    set(copyright "${OCHIMONO_WINDOW_COPYRIGHT}")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/copyright-${component} "${copyright}")
  install(FILES ${CMAKE_BINARY_DIR}/copyright-${component} DESTINATION ${docdir} RENAME copyright COMPONENT ${component})
  install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${docdir} COMPONENT ${component})
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${COMPONENT}_FILE_NAME DEB-DEFAULT)
  set(description ${OCHIMONO_PACKAGING_DIR}/description-${component}.txt)
  file(READ ${description} CPACK_DEBIAN_${COMPONENT}_DESCRIPTION)
  string(REGEX REPLACE "\n+$" "" CPACK_DEBIAN_${COMPONENT}_DESCRIPTION "${CPACK_DEBIAN_${COMPONENT}_DESCRIPTION}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${description})
  # The window plays the game of the package ochimono; the board is a
  # server of its own and needs nothing of it.
  if(component STREQUAL "window")
    set(CPACK_COMPONENT_${COMPONENT}_DEPENDS game)
  endif()
endforeach()

set(CPACK_PACKAGE_NAME ochimono)
set(CPACK_PACKAGE_VENDOR "the ochimono authors")
set(CPACK_PACKAGE_CONTACT "${OCHIMONO_MAINTAINER}")
# The value CPack takes for none, so that it puts no summary of its own in
# front: each package's description starts with its own.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)  # a package needs the exact version of those it depends on
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OCHIMONO_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${OCHIMONO_PACKAGING_DIR}/strip_sections.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
