# SPDX-License-Identifier: GPL-2.0-or-later
# A tool built with the tree and run during the build to write a source file from an input.
# A cross build (the web page) cannot run what it compiles, so it runs the copy a native build
# of this tree made, at the same place under NATIVE_BUILD_DIR. Every tool is registered, and
# generators.txt in the build folder lists them, one a line: ./dev builds those natively first.
#   add_generator(TOOL SOURCES files... [LINKS libraries...] [INPUT file OUTPUT file COMMENT text])
#   generate(TOOL INPUT file OUTPUT file COMMENT text)   one more file from the same tool
include(${CMAKE_CURRENT_LIST_DIR}/registered_list.cmake)

function(add_generator tool)
  cmake_parse_arguments(PARSE_ARGV 1 _gen "" "INPUT;OUTPUT;COMMENT" "SOURCES;LINKS")
  if(CMAKE_CROSSCOMPILING)
    file(RELATIVE_PATH _where ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    add_executable(${tool} IMPORTED)
    set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${NATIVE_BUILD_DIR}/${_where}/${tool})
  else()
    add_executable(${tool} ${_gen_SOURCES})
    target_link_libraries(${tool} PRIVATE ${_gen_LINKS})
    set_target_properties(${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set_property(GLOBAL APPEND PROPERTY GENERATORS ${tool})
  if(_gen_OUTPUT)
    generate(${tool} INPUT ${_gen_INPUT} OUTPUT ${_gen_OUTPUT} COMMENT "${_gen_COMMENT}")
  endif()
endfunction()

function(generate tool)
  cmake_parse_arguments(PARSE_ARGV 1 _gen "" "INPUT;OUTPUT;COMMENT" "")
  get_filename_component(_out_dir ${_gen_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${_gen_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out_dir}
    COMMAND ${tool} ${_gen_INPUT} ${_gen_OUTPUT}
    DEPENDS $<TARGET_FILE:${tool}> ${_gen_INPUT}
    COMMENT "${_gen_COMMENT}"
    VERBATIM)
endfunction()

write_registered_list(GENERATORS ${CMAKE_BINARY_DIR}/generators.txt)
