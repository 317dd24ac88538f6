# SPDX-License-Identifier: GPL-2.0-or-later
# Every test has one kind, its CTest label, so one kind runs alone (ctest -L unit):
#   unit     the code in-process, or a quick tool run: no terminal, display, browser or build
#   e2e      the real programs end to end: in a pty, under Xvfb, with their real clients
#   browser  the page in a real browser (Chromium, Firefox)
#   package  installs, packages and builds of their own (./dev install, ./dev package, piuparts)
# GoogleTest cases take theirs from the binary they are in: unit_tests or e2e_tests. A test
# added with add_test gets its kind with test_kind(KIND NAME...) in the same folder; the test
# tests_have_a_kind fails on any test that has none.
set(TEST_KINDS unit e2e browser package)

function(test_kind kind)
  if(NOT kind IN_LIST TEST_KINDS)
    message(FATAL_ERROR "test_kind(${kind} ...): the kinds are ${TEST_KINDS}")
  endif()
  if(NOT ARGN)
    message(FATAL_ERROR "test_kind(${kind}): no test named")
  endif()
  set_property(TEST ${ARGN} APPEND PROPERTY LABELS ${kind})
endfunction()

# The two GoogleTest binaries. Each folder under tests/ adds its sources to one of them.
function(add_gtest_binaries)
  foreach(_binary unit_tests e2e_tests)
    add_executable(${_binary})
    target_link_libraries(${_binary} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock platform_headers
                                             headless_host)
  endforeach()
endfunction()

# Once every folder has added its sources: the cases found in each binary, labelled by it.
function(discover_gtest_binaries)
  foreach(_kind unit e2e)
    get_target_property(_sources ${_kind}_tests SOURCES)
    if(NOT _sources)
      # ONLY_TEST_DIRS may leave a binary without sources, which CMake refuses.
      file(WRITE ${CMAKE_BINARY_DIR}/no_${_kind}_tests.cpp "")
      target_sources(${_kind}_tests PRIVATE ${CMAKE_BINARY_DIR}/no_${_kind}_tests.cpp)
    endif()
    gtest_discover_tests(${_kind}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${_kind})
  endforeach()
endfunction()

# Tests added only outside the sanitizer build, and why: ./dev test's closing lines say what the
# sanitizer pass leaves out from this list (left_out_under_sanitizers.txt, NAME<tab>WHY a line).
function(left_out_under_sanitizers why)
  foreach(_test ${ARGN})
    set_property(GLOBAL APPEND PROPERTY TESTS_LEFT_OUT_UNDER_SANITIZERS "${_test}\t${why}")
  endforeach()
endfunction()
function(_write_left_out_under_sanitizers)
  get_property(_lines GLOBAL PROPERTY TESTS_LEFT_OUT_UNDER_SANITIZERS)
  list(JOIN _lines "\n" _text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/left_out_under_sanitizers.txt CONTENT "${_text}\n" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _write_left_out_under_sanitizers)
