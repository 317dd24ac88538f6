# SPDX-License-Identifier: GPL-2.0-or-later
# The hosts: each folder under platform/hosts/ (but common/) builds its library and registers
# itself with add_host, the one place a host is listed. Every program gets an executable for
# each registered host that has a main and is built here (cmake/programs.cmake); the install
# rules, the tests and ./dev take the list from there: the property HOSTS and, for scripts, the
# file hosts.txt in the build folder.

# add_host(NAME [LIBRARY target] [PARTS targets...] [MAIN file] [SUFFIX suffix]
#          [FILE_SUFFIX suffix] [OUTPUT_DIRECTORY dir] [SHIPS binary|page|no])
#   LIBRARY           the host's library (default NAME_host); where it is not a target, the
#                     host cannot be built here (no SDL, not the web build) and makes nothing
#   PARTS             other libraries of the folder, which see its headers as well
#   MAIN              the host's shared main, in its folder: a program's executable is it with
#                     the program's description; without one, the host runs no program alone
#                     (headless: tests and benches link it)
#   SUFFIX            the executable is PROGRAM+SUFFIX (terminal: none, window: -window)
#   FILE_SUFFIX       the file it writes, when not that name: PROGRAM+FILE_SUFFIX (web: .js)
#   OUTPUT_DIRECTORY  where the file goes (default: bin/)
#   SHIPS             binary: installed with a manual page each; page: installed as the page;
#                     no (default): stays in the build
function(add_host name)
  cmake_parse_arguments(PARSE_ARGV 1 _host "" "LIBRARY;MAIN;SUFFIX;FILE_SUFFIX;OUTPUT_DIRECTORY;SHIPS" "PARTS")
  if(NOT _host_LIBRARY)
    set(_host_LIBRARY ${name}_host)
  endif()
  if(NOT _host_SHIPS)
    set(_host_SHIPS no)
  endif()
  if(NOT _host_SHIPS MATCHES "^(binary|page|no)$")
    message(FATAL_ERROR "add_host(${name}): SHIPS is binary, page or no, not ${_host_SHIPS}")
  endif()
  get_property(_known GLOBAL PROPERTY HOSTS)
  if(name IN_LIST _known)
    message(FATAL_ERROR "add_host(${name}): registered twice")
  endif()
  foreach(_target ${_host_LIBRARY} ${_host_PARTS})
    if(TARGET ${_target})
      platform_layer_headers(${_target} hosts/${name})
    endif()
  endforeach()
  set(_built OFF)
  if(TARGET ${_host_LIBRARY})
    set(_built ON)
  endif()
  set(_main "")
  if(_host_MAIN)
    set(_main ${CMAKE_CURRENT_SOURCE_DIR}/${_host_MAIN})
  endif()
  set_property(GLOBAL APPEND PROPERTY HOSTS ${name})
  foreach(_field LIBRARY SUFFIX FILE_SUFFIX OUTPUT_DIRECTORY SHIPS)
    set_property(GLOBAL PROPERTY HOST_${name}_${_field} "${_host_${_field}}")
  endforeach()
  set_property(GLOBAL PROPERTY HOST_${name}_MAIN "${_main}")
  set_property(GLOBAL PROPERTY HOST_${name}_BUILT ${_built})
endfunction()

# `out` is what `field` (LIBRARY, MAIN, SUFFIX, FILE_SUFFIX, OUTPUT_DIRECTORY, SHIPS, BUILT)
# of host `name` says.
function(host_property out name field)
  get_property(_value GLOBAL PROPERTY HOST_${name}_${field})
  set(${out} "${_value}" PARENT_SCOPE)
endfunction()

# The registered hosts built here, in registration order; with SHIPS given, only those that
# ship that way.
function(built_hosts out)
  cmake_parse_arguments(PARSE_ARGV 1 _list "" "SHIPS" "")
  get_property(_hosts GLOBAL PROPERTY HOSTS)
  set(_names "")
  foreach(_host ${_hosts})
    host_property(_built ${_host} BUILT)
    host_property(_ships ${_host} SHIPS)
    if(_built AND (NOT _list_SHIPS OR _ships STREQUAL _list_SHIPS))
      list(APPEND _names ${_host})
    endif()
  endforeach()
  set(${out} ${_names} PARENT_SCOPE)
endfunction()

# Every host folder, in name order: each decides for itself whether it can be built here.
function(add_host_folders)
  add_subfolders(${PLATFORM_SOURCE_DIR}/hosts BINARY ${CMAKE_BINARY_DIR}/platform/hosts)
endfunction()

# hosts.txt, once every folder has registered: one host a line, NAME SHIPS BUILT (yes or no).
function(_write_host_list)
  get_property(_hosts GLOBAL PROPERTY HOSTS)
  set(_text "")
  foreach(_host ${_hosts})
    host_property(_ships ${_host} SHIPS)
    host_property(_built ${_host} BUILT)
    if(_built)
      set(_built yes)
    else()
      set(_built no)
    endif()
    string(APPEND _text "${_host} ${_ships} ${_built}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/hosts.txt CONTENT "${_text}" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _write_host_list)
