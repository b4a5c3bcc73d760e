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
# installs the icon its entry names.
if(TARGET ochimono-window)
  install(FILES ${OCHIMONO_PACKAGING_DIR}/ochimono.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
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

# The copyright file: our licence, then the notice of each thing shipped
# inside the programs that has its own (the window's glyphs come from a font).
set(OCHIMONO_NOTICES ${PROJECT_SOURCE_DIR}/LICENSE)
if(TARGET ochimono-window)
  list(APPEND OCHIMONO_NOTICES ${PROJECT_SOURCE_DIR}/src/platform/pixels/FONT-NOTICE)
endif()
set(OCHIMONO_COPYRIGHT "")
foreach(notice ${OCHIMONO_NOTICES})
  file(READ ${notice} text)
  if(OCHIMONO_COPYRIGHT)
    string(APPEND OCHIMONO_COPYRIGHT "\n")
  endif()
  string(APPEND OCHIMONO_COPYRIGHT "${text}")
endforeach()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OCHIMONO_NOTICES})
file(WRITE ${CMAKE_BINARY_DIR}/copyright "${OCHIMONO_COPYRIGHT}")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
ochimono_gzip(ochimono-changelog ${OCHIMONO_PACKAGING_DIR}/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME ochimono)
set(CPACK_PACKAGE_VENDOR "the ochimono authors")
set(OCHIMONO_MAINTAINER "the ochimono authors <ochimono@example.org>"
  CACHE STRING "The Maintainer field of the Debian package")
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
