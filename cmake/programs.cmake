# SPDX-License-Identifier: GPL-2.0-or-later
# The programs: each folder builds its library with add_program_library and registers itself
# with add_program_executables, the one place a program is listed. The install rules, the
# tests and ./dev take the list from there: the property PROGRAM_BUILDS (PROGRAM HOST FILE) and,
# for scripts, the file programs.txt in the build folder; PROGRAM_TARGETS names the targets and
# PROGRAM_LIBRARIES the programs' libraries (for the tests that run every program headless).

# A program's library: its sources see the services and their own folder only.
function(add_program_library name folder)
  add_library(${name} STATIC ${ARGN})
  set(_own ${CMAKE_BINARY_DIR}/program_headers/${folder})
  file(MAKE_DIRECTORY ${_own})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${_own}/${folder} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${_own})
  target_link_libraries(${name} PUBLIC program_services)
endfunction()

# A program's executables, one for each registered host built here that has a main
# (cmake/hosts.cmake): the host's main with the program's description (program.cpp in its
# folder, which defines PROGRAM), named NAME and the host's suffix: NAME (terminal),
# NAME-window, and NAME.js with NAME.wasm in the page's folder.
#   add_program_executables(NAME LIBRARY [PAGE_LABEL text] [PAGE_FACTS file])
# PAGE_LABEL is the program's button on the page (the name when not given); PAGE_FACTS, a file
# the build writes beside the page, what the page is told of the program's form (its fields and
# their rules, the file it writes, a notice), for those programs that have one.
function(add_program_executables name library)
  cmake_parse_arguments(PARSE_ARGV 2 _program "" "PAGE_LABEL;PAGE_FACTS" "")
  if(NOT _program_PAGE_LABEL)
    set(_program_PAGE_LABEL ${name})
  endif()
  set(_description ${CMAKE_SOURCE_DIR}/${name}/program.cpp)
  set_property(GLOBAL APPEND PROPERTY PROGRAM_LIBRARIES ${library})
  built_hosts(_hosts)
  foreach(_host ${_hosts})
    host_property(_main ${_host} MAIN)
    if(NOT _main)
      continue()
    endif()
    host_property(_host_library ${_host} LIBRARY)
    host_property(_suffix ${_host} SUFFIX)
    host_property(_file_suffix ${_host} FILE_SUFFIX)
    host_property(_output_dir ${_host} OUTPUT_DIRECTORY)
    set(_target ${name}${_suffix})
    add_executable(${_target} ${_main} ${_description})
    target_link_libraries(${_target} PRIVATE ${library} ${_host_library})
    set(_file ${_target})
    if(_file_suffix)
      set_target_properties(${_target} PROPERTIES OUTPUT_NAME ${name} SUFFIX ${_file_suffix})
      set(_file ${name}${_file_suffix})
    endif()
    if(_output_dir)
      set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_output_dir})
    endif()
    host_property(_ships ${_host} SHIPS)
    if(_ships STREQUAL "page")
      add_page_files(${_file} ${name}.wasm)
      set_property(GLOBAL APPEND PROPERTY PAGE_PROGRAMS ${name})
      set_property(GLOBAL PROPERTY PAGE_LABEL_${name} "${_program_PAGE_LABEL}")
      set_property(GLOBAL PROPERTY PAGE_FACTS_${name} "${_program_PAGE_FACTS}")
    endif()
    set_property(GLOBAL APPEND PROPERTY PROGRAM_BUILDS "${name} ${_host} ${_file}")
    set_property(GLOBAL APPEND PROPERTY PROGRAM_TARGETS "${name} ${_host} ${_target}")
  endforeach()
endfunction()

# The executables' targets of the hosts that ship as binaries (terminal, window), in
# registration order.
function(program_executables out)
  get_property(_builds GLOBAL PROPERTY PROGRAM_TARGETS)
  built_hosts(_binary_hosts SHIPS binary)
  set(_names "")
  foreach(_build ${_builds})
    separate_arguments(_fields UNIX_COMMAND "${_build}")
    list(GET _fields 1 _host)
    list(GET _fields 2 _target)
    if(_host IN_LIST _binary_hosts)
      list(APPEND _names ${_target})
    endif()
  endforeach()
  set(${out} ${_names} PARENT_SCOPE)
endfunction()

# programs.txt, once every folder has registered: one build a line, PROGRAM HOST EXECUTABLE.
include(${CMAKE_CURRENT_LIST_DIR}/registered_list.cmake)
write_registered_list(PROGRAM_BUILDS ${CMAKE_BINARY_DIR}/programs.txt)

# The page's files, each registered by what puts it in WEB_PAGE_DIR: page_files.txt in the web
# build (one name a line, beside the page's folder) is what the install rules and the package
# take, so a file the build makes is a file that ships.
function(add_page_files)
  set_property(GLOBAL APPEND PROPERTY PAGE_FILES ${ARGN})
endfunction()
write_registered_list(PAGE_FILES ${CMAKE_BINARY_DIR}/page_files.txt)
