# What `cmake --install` (./dev install) and the Debian package (./dev package) hold: the
# terminal and window builds of every registered program, a manual page for each, the README
# and the page. Nothing else: the libraries are static and linked in, the headless host and the
# tests stay in the build.
include(GNUInstallDirs)

set(PACKAGE_NAME artgroup-programs)
# Every registered program's terminal and window builds (cmake/programs.cmake).
program_executables(_install_programs)
set(_install_share ${CMAKE_INSTALL_DATADIR}/${PACKAGE_NAME})
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${PACKAGE_NAME})

foreach(_program ${_install_programs})
  install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/docs/man/${_program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The page comes from the web build (build-web/page); empty when the web build is off.
set(WEB_PAGE_DIR "" CACHE PATH "The built page (build-web/page), installed and loaded by the browser tests; empty: web build off")
if(WEB_PAGE_DIR)
  install(CODE "
    if(NOT EXISTS \"${WEB_PAGE_DIR}/index.html\" OR NOT EXISTS \"${WEB_PAGE_DIR}/appform.wasm\")
      message(FATAL_ERROR \"no built page in ${WEB_PAGE_DIR}: build it first (./dev build), or configure with -DWEB_PAGE_DIR= to install without it\")
    endif()")
  install(DIRECTORY ${WEB_PAGE_DIR}/ DESTINATION ${_install_share}/page
          FILES_MATCHING PATTERN "*.html" PATTERN "*.css" PATTERN "*.js" PATTERN "*.wasm")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(PACKAGE_MAINTAINER "Zantaru programs team <programs@zantaru.invalid>" CACHE STRING "The Debian package's maintainer")
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zantaru art group's application form and roster viewer")
set(CPACK_PACKAGE_DESCRIPTION "appform is the form a prospective member fills in: seven masked fields \
written to -ZANT.APP in the current directory, then the notice saying where to upload it. \
rosterview shows the group's roster picture, scrolled smoothly by scan lines. Both run on an \
emulated VGA text-mode PC: appform and rosterview in a terminal, appform-window and \
rosterview-window in an SDL window, and the page in /usr/share/${PACKAGE_NAME}/page runs them \
in a browser from any static web server.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the binaries themselves (dpkg-shlibdeps): SDL2, tinfo, the C++ runtime.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
