# SPDX-License-Identifier: GPL-2.0-or-later
# A list the folders register into (a global property), written into the build folder one
# entry a line once every folder has registered, for the scripts that read the build's lists.
function(write_registered_list property file)
  # A deferred call's arguments are read when it runs: put the values in now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _write_registered_list [[${property}]] [[${file}]])")
endfunction()

function(_write_registered_list property file)
  get_property(_entries GLOBAL PROPERTY ${property})
  list(JOIN _entries "\n" _text)
  file(CONFIGURE OUTPUT ${file} CONTENT "${_text}\n" @ONLY)
endfunction()
