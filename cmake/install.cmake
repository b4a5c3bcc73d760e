# Installation with GNUInstallDirs, and the Debian package through CPack.
# The package is built by scripts/package with CMAKE_INSTALL_BINDIR=games.
include(GNUInstallDirs)
set(OCHIMONO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# The programs a player gets; the test executables stay in the build.
set(OCHIMONO_PROGRAMS ochimono-sim)
foreach(program ochimono ochimono-window)
  if(TARGET ${program})
    list(PREPEND OCHIMONO_PROGRAMS ${program})
  endif()
endforeach()
install(TARGETS ${OCHIMONO_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The window front end is started from the desktop's menu; packaging/icon
# installs the icon its entry names. Its AppStream metainfo describes it to
# software centres; the screenshot it names is the one packaging/icon draws,
# to be published at that address.
set(OCHIMONO_SCREENSHOT_URL "https://example.org/ochimono/screenshot.png"
  CACHE STRING "Where the metainfo says the screenshot the build draws is published")
if(TARGET ochimono-window)
  install(FILES ${OCHIMONO_PACKAGING_DIR}/ochimono.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${OCHIMONO_PACKAGING_DIR}/ochimono.metainfo.xml.in ${CMAKE_BINARY_DIR}/ochimono.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/ochimono.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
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
set(OCHIMONO_MAN_PAGES ${OCHIMONO_MAN_DIR}/ochimono.6.gz)
foreach(program ${OCHIMONO_PROGRAMS})
  if(NOT program STREQUAL "ochimono")
    file(CREATE_LINK ochimono.6.gz ${OCHIMONO_MAN_DIR}/${program}.6.gz SYMBOLIC)
    list(APPEND OCHIMONO_MAN_PAGES ${OCHIMONO_MAN_DIR}/${program}.6.gz)
  endif()
endforeach()
install(FILES ${OCHIMONO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The board, a server beside the game: its own manual page, and its
# systemd unit, which the admin enables. All in the component "board".
if(TARGET ochimono-board)
  install(TARGETS ochimono-board RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT board)
  configure_file(${PROJECT_SOURCE_DIR}/doc/ochimono-board.6.in ${OCHIMONO_MAN_DIR}/ochimono-board.6 @ONLY)
  ochimono_gzip(ochimono-board-manual ${OCHIMONO_MAN_DIR}/ochimono-board.6 ${OCHIMONO_MAN_DIR}/ochimono-board.6.gz)
  install(FILES ${OCHIMONO_MAN_DIR}/ochimono-board.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT board)
  configure_file(${OCHIMONO_PACKAGING_DIR}/ochimono-board.service.in ${CMAKE_BINARY_DIR}/ochimono-board.service @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/ochimono-board.service
    DESTINATION lib/systemd/system COMPONENT board)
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
if(TARGET ochimono-window)
  set(font_notice ${PROJECT_SOURCE_DIR}/src/platform/pixels/FONT-NOTICE)
  list(APPEND OCHIMONO_NOTICES ${font_notice})
  ochimono_license_text(${font_notice} font_text)
  string(APPEND OCHIMONO_COPYRIGHT "
Files: src/platform/pixels/glyphs.cpp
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
file(WRITE ${CMAKE_BINARY_DIR}/copyright "${OCHIMONO_COPYRIGHT}")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(${OCHIMONO_PACKAGING_DIR}/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
ochimono_gzip(ochimono-changelog ${CMAKE_BINARY_DIR}/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME ochimono)
set(CPACK_PACKAGE_VENDOR "the ochimono authors")
set(CPACK_PACKAGE_CONTACT "${OCHIMONO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
file(READ ${OCHIMONO_PACKAGING_DIR}/description.txt CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OCHIMONO_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${OCHIMONO_PACKAGING_DIR}/strip_sections.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
