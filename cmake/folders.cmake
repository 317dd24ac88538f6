# SPDX-License-Identifier: GPL-2.0-or-later
# Every folder under `source` that holds a CMakeLists.txt, in name order: a folder added there is
# built without being named anywhere. BINARY puts their build folders under it (for a source
# outside the current folder); ONLY, when given, names the folders to take.
function(add_subfolders source)
  cmake_parse_arguments(PARSE_ARGV 1 _folders "" "BINARY" "ONLY")
  file(GLOB _dirs LIST_DIRECTORIES true RELATIVE ${source} ${source}/*)
  list(SORT _dirs)
  foreach(_dir ${_dirs})
    if(_folders_ONLY AND NOT _dir IN_LIST _folders_ONLY)
      continue()
    endif()
    if(EXISTS ${source}/${_dir}/CMakeLists.txt)
      if(_folders_BINARY)
        add_subdirectory(${source}/${_dir} ${_folders_BINARY}/${_dir})
      else()
        add_subdirectory(${source}/${_dir})
      endif()
    endif()
  endforeach()
endfunction()
