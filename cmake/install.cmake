# SPDX-License-Identifier: GPL-2.0-or-later
# What `cmake --install` (./dev install) and the Debian package (./dev package) hold: the
# builds of every registered program for the hosts that ship as binaries (terminal, window), a
# manual page for each, the user's README, the copyright file and the changelog, and the page.
# Nothing else: the libraries are static and linked in, the headless host and the tests stay in
# the build.
include(GNUInstallDirs)

set(PACKAGE_NAME artgroup-programs)
# Every registered program's builds for the hosts that ship as binaries (cmake/hosts.cmake,
# cmake/programs.cmake).
program_executables(_install_programs)
set(_install_share ${CMAKE_INSTALL_DATADIR}/${PACKAGE_NAME})
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${PACKAGE_NAME})
set(_install_generated ${CMAKE_BINARY_DIR}/install)

# The release's date is its changelog entry's: the manual pages carry it, and a build of the
# same commit carries the same one whenever it is made.
set(_changelog ${CMAKE_SOURCE_DIR}/debian/changelog)
file(READ ${_changelog} _changelog_text)
if(NOT _changelog_text MATCHES "^${PACKAGE_NAME} \\(([^)]+)\\)")
  message(FATAL_ERROR "${_changelog}: the first line is not \"${PACKAGE_NAME} (VERSION) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${_changelog}: its latest entry is ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}: "
                      "add an entry for ${PROJECT_VERSION}")
endif()
# The first trailer line is the latest entry's.
if(NOT _changelog_text MATCHES "\n -- [^\n]*>  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "${_changelog}: no \" -- NAME <MAIL>  Day, DD Mon YYYY ...\" line under the latest entry")
endif()
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(_day ${CMAKE_MATCH_1})
set(_year ${CMAKE_MATCH_3})
list(FIND _months ${CMAKE_MATCH_2} _month)
math(EXPR _month "${_month} + 1")
string(REGEX REPLACE "^([0-9])$" "0\\1" _month ${_month})
string(REGEX REPLACE "^([0-9])$" "0\\1" _day ${_day})
set(MAN_DATE ${_year}-${_month}-${_day})

# Compressed as Debian wants them, with no name or time in the gzip header.
function(install_gzipped source name destination)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${_install_generated}/${name}.gz
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip ${source}: ${_rc}")
  endif()
  install(FILES ${_install_generated}/${name}.gz DESTINATION ${destination})
endfunction()

file(MAKE_DIRECTORY ${_install_generated})
# A manual page is dated and versioned when configured, then goes through every tool a program
# folder registered in MAN_PAGE_FILTERS (each writes the parts it knows from the program's own
# tables and copies the rest), then is compressed: built with the programs (manual_pages).
get_property(_man_filters GLOBAL PROPERTY MAN_PAGE_FILTERS)
set(_man_pages "")
# The list holds the builds made here: without SDL2 there is no window program to install.
foreach(_program ${_install_programs})
  install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/docs/man/${_program}.1)
    message(FATAL_ERROR "${_program} is installed (its host ships as a binary), and its manual page "
                        "docs/man/${_program}.1 is missing")
  endif()
  set(_page ${_install_generated}/${_program}.1.configured)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${_program}.1 ${_page} @ONLY)
  foreach(_filter ${_man_filters})
    generate(${_filter} INPUT ${_page} OUTPUT ${_page}.${_filter} COMMENT "Writing ${_filter}'s part of ${_program}(1)")
    set(_page ${_page}.${_filter})
  endforeach()
  set(_man ${_install_generated}/${_program}.1)
  add_custom_command(OUTPUT ${_man}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${_page} ${_man}
                     COMMAND gzip -9nf ${_man}
                     DEPENDS ${_page}
                     COMMENT "Compressing ${_program}(1)"
                     VERBATIM)
  install(FILES ${_man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND _man_pages ${_man}.gz)
  list(APPEND _installed_programs ${_program})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${_man_pages})
install(FILES ${CMAKE_SOURCE_DIR}/docs/user/README.md ${CMAKE_SOURCE_DIR}/docs/user/door.md ${CMAKE_SOURCE_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install_gzipped(${_changelog} changelog ${CMAKE_INSTALL_DOCDIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_changelog})

# Stripped of symbols and of the compilers' .comment, as Debian's packages are.
option(STRIP_INSTALLED "Strip the installed programs (./dev install and ./dev package)" OFF)
if(STRIP_INSTALLED)
  foreach(_program ${_installed_programs})
    install(CODE "
      execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_program}\"
                      RESULT_VARIABLE _rc)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR \"could not strip ${_program}\")
      endif()")
  endforeach()
endif()

# The page comes from the web build (build-web/page); empty when the web build is off. Its files
# are the ones the web build lists in page_files.txt beside the page (add_page_files), read
# when installing, since the web build is made after this one.
set(WEB_PAGE_DIR "" CACHE PATH "The built page (build-web/page), installed and loaded by the browser tests; empty: web build off")
if(WEB_PAGE_DIR)
  get_filename_component(_page_list ${WEB_PAGE_DIR}/../page_files.txt ABSOLUTE)
  install(CODE "
    if(NOT EXISTS \"${_page_list}\" OR NOT EXISTS \"${WEB_PAGE_DIR}/index.html\")
      message(FATAL_ERROR \"no built page in ${WEB_PAGE_DIR}: build it first (./dev build), or configure with -DWEB_PAGE_DIR= to install without it\")
    endif()
    file(STRINGS \"${_page_list}\" _page_files)
    list(TRANSFORM _page_files PREPEND \"${WEB_PAGE_DIR}/\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${_install_share}/page\" TYPE FILE
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES \${_page_files})")
  # lintian takes the page's index.html for documentation out of place.
  install(FILES ${CMAKE_SOURCE_DIR}/debian/lintian-overrides RENAME ${PACKAGE_NAME}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(PACKAGE_MAINTAINER "Zantaru programs team <programs@zantaru.invalid>" CACHE STRING "The Debian package's maintainer")
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zantaru art group's application form and roster viewer")
# CPack puts each line of this as it stands, one space in front: lines under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [[
appform is the form a prospective member fills in: seven masked fields
written to -ZANT.APP in the current directory, then the notice saying
where to upload it. rosterview shows the group's roster picture, scrolled
smoothly by scan lines.
.
Both run on an emulated VGA text-mode PC: appform and rosterview in a
terminal, appform-window and rosterview-window in an SDL window,
appform-door and rosterview-door as doors of a bulletin board (a DOOR32
drop file, the caller's telnet socket or standard input and output), and
the page in /usr/share/artgroup-programs/page runs them in a browser from
any static web server.]])
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the binaries themselves (dpkg-shlibdeps): SDL2, tinfo, the C++ runtime.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripping is the install rules' own (STRIP_INSTALLED), which also drops .comment.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
