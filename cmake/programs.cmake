# SPDX-License-Identifier: GPL-2.0-or-later
# The programs: each folder builds its library with add_program_library and registers itself
# with add_program_executables, the one place a program is listed. The install rules, the
# tests and ./dev take the list from there: the property PROGRAM_BUILDS and, for scripts, the
# file programs.txt in the build folder.

# A program's library: its sources see the services and their own folder only.
function(add_program_library name folder)
  add_library(${name} STATIC ${ARGN})
  set(_own ${CMAKE_BINARY_DIR}/program_headers/${folder})
  file(MAKE_DIRECTORY ${_own})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${_own}/${folder} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${_own})
  target_link_libraries(${name} PUBLIC program_services)
endfunction()

# A program's executables, one for each host built here, each the host's shared main with the
# program's description (program.cpp in its folder, which defines PROGRAM): NAME (terminal),
# NAME-door (a board's door), NAME-window, and NAME.js with NAME.wasm in the page's folder.
function(add_program_executables name library)
  set(_description ${CMAKE_SOURCE_DIR}/${name}/program.cpp)
  set(_hosts ${PLATFORM_SOURCE_DIR}/hosts)
  if(TARGET terminal_host)
    add_executable(${name} ${_hosts}/terminal/program_main.cpp ${_description})
    target_link_libraries(${name} PRIVATE ${library} terminal_host)
    set_property(GLOBAL APPEND PROPERTY PROGRAM_BUILDS "${name} terminal ${name}")
  endif()
  if(TARGET door_host)
    add_executable(${name}-door ${_hosts}/door/program_main.cpp ${_description})
    target_link_libraries(${name}-door PRIVATE ${library} door_host)
    set_property(GLOBAL APPEND PROPERTY PROGRAM_BUILDS "${name} door ${name}-door")
  endif()
  if(TARGET window_host)
    add_executable(${name}-window ${_hosts}/window/program_main.cpp ${_description})
    target_link_libraries(${name}-window PRIVATE ${library} window_host)
    set_property(GLOBAL APPEND PROPERTY PROGRAM_BUILDS "${name} window ${name}-window")
  endif()
  if(TARGET web_host)
    add_executable(${name}-web ${_hosts}/web/program_main.cpp ${_description})
    target_link_libraries(${name}-web PRIVATE ${library} web_host)
    set_target_properties(${name}-web PROPERTIES OUTPUT_NAME ${name} SUFFIX .js
                          RUNTIME_OUTPUT_DIRECTORY ${WEB_PAGE_DIR})
    set_property(GLOBAL APPEND PROPERTY PROGRAM_BUILDS "${name} web ${name}.js")
  endif()
endfunction()

# The executables of the native hosts (terminal and window), in registration order.
function(program_executables out)
  get_property(_builds GLOBAL PROPERTY PROGRAM_BUILDS)
  set(_names "")
  foreach(_build ${_builds})
    separate_arguments(_fields UNIX_COMMAND "${_build}")
    list(GET _fields 1 _host)
    list(GET _fields 2 _executable)
    if(NOT _host STREQUAL web)
      list(APPEND _names ${_executable})
    endif()
  endforeach()
  set(${out} ${_names} PARENT_SCOPE)
endfunction()

# programs.txt, once every folder has registered: one build a line, PROGRAM HOST EXECUTABLE.
function(_write_program_list)
  get_property(_builds GLOBAL PROPERTY PROGRAM_BUILDS)
  list(JOIN _builds "\n" _text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/programs.txt CONTENT "${_text}\n" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _write_program_list)
