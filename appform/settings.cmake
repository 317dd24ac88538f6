# SPDX-License-Identifier: GPL-2.0-or-later
# The five upload-notice settings, read from appform/notice.conf: NAME = "value" lines, with
# blank lines and # comments between them. Also usable as a script, to check a file alone:
#   cmake -DNOTICE_CONF=appform/notice.conf -P appform/settings.cmake
# prints the settings and the notice's four lines as the form shows them.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
set(_appform_settings WHQ_BOARD_NAME WHQ_BOARD_NUMBER LOGON_ALIAS LOGON_PHONE_ANSWER LOGON_DOB_ANSWER)

# The notice's fixed text round each setting, the one place it is written: line 1 holds two of
# them. The build hands the lines, filled in, to the form (notice_settings.h).
set(_appform_notice_line1 "Ok now you have to UL your app to the WHQ <WHQ_BOARD_NAME> <WHQ_BOARD_NUMBER>")
set(_appform_notice_line2 "Logon As   ALIAS: <LOGON_ALIAS>")
set(_appform_notice_line3 "           PHONE: <LOGON_PHONE_ANSWER>")
set(_appform_notice_line4 "             DOB: <LOGON_DOB_ANSWER>   if it asks")
# A line of 80 would put the cursor on the next row before its line end and leave a blank row
# inside the notice.
set(_appform_notice_width 79)
# The file is a few lines; every read of it stops here, so that a huge file or a device ends the
# configure step at once instead of filling memory.
set(_appform_notice_largest 65536)

function(_appform_notice_error file message)
  message(FATAL_ERROR "${file}: ${message}")
endfunction()

# The value goes into a C++ string literal and onto the PC's screen: printable ASCII only (all
# of it is in code page 437), and no character that would end or escape the literal.
function(_appform_check_characters file number name value)
  if(value STREQUAL "")
    _appform_notice_error("${file}" "line ${number}: ${name} is empty; the notice needs a value there")
  endif()
  string(REGEX MATCH "[^ -~]" bad "${value}")
  if(NOT bad STREQUAL "")
    string(HEX "${bad}" hex)
    _appform_notice_error("${file}" "line ${number}: ${name} is \"${value}\", which holds the byte 0x${hex}: \
the notice can show printable ASCII only (letters, digits, blanks and punctuation)")
  endif()
  foreach(ch "\"" "\\")
    string(FIND "${value}" "${ch}" at)
    if(NOT at EQUAL -1)
      _appform_notice_error("${file}" "line ${number}: ${name} is \"${value}\", which holds a ${ch}: \
quotes and backslashes are not allowed in a notice value")
    endif()
  endforeach()
endfunction()

# The notice's line `line` with the settings put in: into `out`, and the names it holds into
# `out`_names.
function(_appform_fill_line line out)
  set(text "${line}")
  set(names "")
  foreach(name ${_appform_settings})
    string(FIND "${text}" "<${name}>" at)
    if(NOT at EQUAL -1)
      string(REPLACE "<${name}>" "${${name}}" text "${text}")
      list(APPEND names ${name})
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
  set(${out}_names "${names}" PARENT_SCOPE)
endfunction()

function(_appform_check_line file line text names)
  string(LENGTH "${text}" length)
  if(length GREATER _appform_notice_width)
    string(REPLACE ";" " and " names_text "${names}")
    set(values "")
    foreach(name ${names})
      string(APPEND values " ${name} is \"${${name}}\";")
    endforeach()
    _appform_notice_error("${file}" "${names_text} too long:${values} \
the notice's line \"${line}\" would be ${length} characters, \
and it must fit in ${_appform_notice_width} (one 80-column screen row)")
  endif()
endfunction()

# The line (from 1) and column (from 1) of the byte at `at` in `spaced`, the file as hex
# digit pairs each followed by a blank.
function(_appform_byte_place spaced at line_var column_var)
  string(SUBSTRING "${spaced}" 0 ${at} before)
  string(REGEX MATCHALL "0a " ends "${before}")
  list(LENGTH ends line)
  string(FIND "${before}" "0a " last REVERSE)
  if(last EQUAL -1)
    math(EXPR column "${at} / 3 + 1")
  else()
    math(EXPR column "(${at} - ${last} - 3) / 3 + 1")
  endif()
  math(EXPR line "${line} + 1")
  set(${line_var} ${line} PARENT_SCOPE)
  set(${column_var} ${column} PARENT_SCOPE)
endfunction()

# Only a regular file is read, and only one that is small enough: what it is comes from stat
# (following a link), since opening a FIFO would wait for a writer that may never come.
function(_appform_check_file file)
  execute_process(COMMAND stat -L --format=%F:%s -- "${file}" RESULT_VARIABLE rc TIMEOUT 10
                  OUTPUT_VARIABLE info ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(through "")
  if(IS_SYMLINK "${file}")
    file(REAL_PATH "${file}" target)
    set(through " (through a link to ${target})")
  endif()
  if(NOT rc EQUAL 0 OR NOT info MATCHES "^([^:]*):([0-9]+)$")
    string(STRIP "${error}" error)
    _appform_notice_error("${file}" "cannot be looked at${through}: ${error}")
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(size "${CMAKE_MATCH_2}")
  if(NOT kind MATCHES "^regular (empty )?file$")
    string(REPLACE " special file" " device" kind "${kind}")
    string(REPLACE "fifo" "FIFO (a named pipe)" kind "${kind}")
    _appform_notice_error("${file}" "is a ${kind}${through}, not a regular file: the notice's settings \
are read from a plain text file only")
  endif()
  if(size GREATER _appform_notice_largest)
    _appform_notice_error("${file}" "is ${size} bytes${through}: the notice's settings are a few lines, \
and a file of more than ${_appform_notice_largest} bytes is not read")
  endif()
endfunction()

# The whole file, or at most one byte more than the largest taken, into `out` (as HEX when
# asked): a file that grew since it was looked at is still not read whole.
function(_appform_read_bounded file out)
  math(EXPR limit "${_appform_notice_largest} + 1")
  file(READ "${file}" text LIMIT ${limit} ${ARGN})
  string(LENGTH "${text}" length)
  if("HEX" IN_LIST ARGN)
    math(EXPR length "${length} / 2")
  endif()
  if(length GREATER _appform_notice_largest)
    _appform_notice_error("${file}" "grew past ${_appform_notice_largest} bytes while it was read: \
the notice's settings are a few lines")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# What a text read would hide or cut short: a byte order mark, a NUL, a CR that ends a line
# alone, a control byte. Looked at as hex, since CMake's strings end at a NUL. Bytes past
# ASCII are left to the line they are in: a comment may hold them.
function(_appform_check_bytes file)
  _appform_read_bounded("${file}" hex HEX)
  string(REGEX REPLACE "(..)" "\\1 " spaced "${hex}")
  foreach(mark "ef bb bf " "ff fe " "fe ff ")
    string(FIND "${spaced}" "${mark}" at)
    if(at EQUAL 0)
      string(STRIP "${mark}" bytes)
      if(mark STREQUAL "ef bb bf ")
        _appform_notice_error("${file}" "line 1 starts with a byte order mark (the bytes ${bytes}): \
save the file as plain ASCII text, without one")
      endif()
      _appform_notice_error("${file}" "line 1 starts with a UTF-16 byte order mark (the bytes ${bytes}): \
the file is UTF-16; save it as plain ASCII text")
    endif()
  endforeach()
  # Pairs align with the blanks, so a match is always one whole byte.
  string(REPLACE "0d 0a " "cr 0a " masked "${spaced}")
  string(REGEX MATCH "(0[0-8b-f]|1[0-9a-f]|7f) " bad "${masked}")
  if(bad STREQUAL "")
    return()
  endif()
  string(FIND "${masked}" "${bad}" at)
  _appform_byte_place("${masked}" ${at} line column)
  string(STRIP "${bad}" byte)
  if(byte STREQUAL "00")
    _appform_notice_error("${file}" "NUL byte at line ${line}, column ${column}: \
the file must be plain ASCII text")
  elseif(byte STREQUAL "0d")
    _appform_notice_error("${file}" "line ${line} ends in a CR alone (column ${column}), as old Mac \
files do: save the file with LF or CR LF line ends")
  endif()
  _appform_notice_error("${file}" "control byte 0x${byte} at line ${line}, column ${column}: \
the file may hold printable ASCII, tabs and line ends only")
endfunction()

# Reads the settings from `file` and sets them in the caller's scope, with the notice's lines
# as they show them in APPFORM_NOTICE_LINE1 to 4, or stops with a message naming the setting
# (or the line) that is wrong.
function(appform_read_notice file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: it holds the upload notice's settings")
  endif()
  _appform_check_file("${file}")
  _appform_check_bytes("${file}")
  _appform_read_bounded("${file}" rest)
  # Line by line through string positions: a CMake list would split a value at ; and [.
  set(number 0)
  string(LENGTH "${rest}" left)
  while(left GREATER 0)
    math(EXPR number "${number} + 1")
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      set(line "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${rest}" ${end} -1 rest)
    endif()
    string(LENGTH "${rest}" left)
    string(REGEX REPLACE "\r$" "" line "${line}")
    if(line MATCHES "^[ \t]*(#.*)?$")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*([A-Za-z_0-9]+)[ \t]*=[ \t]*\"(.*)\"[ \t]*$")
      string(REGEX MATCH "[^\t -~]" bad "${line}")
      if(NOT bad STREQUAL "")
        string(FIND "${line}" "${bad}" at)
        math(EXPR at "${at} + 1")
        string(HEX "${bad}" hex)
        _appform_notice_error("${file}" "line ${number}, column ${at} holds the byte 0x${hex}, which is \
not ASCII (a no-break space or a typographic quote?): a setting is NAME = \"value\" in plain ASCII")
      endif()
      _appform_notice_error("${file}" "line ${number} is not of the form NAME = \"value\": ${line}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    if(NOT name IN_LIST _appform_settings)
      string(REPLACE ";" ", " known "${_appform_settings}")
      _appform_notice_error("${file}" "line ${number} sets ${name}, which is not a notice setting \
(those are ${known})")
    endif()
    if(DEFINED _seen_${name})
      _appform_notice_error("${file}" "${name} is set twice (lines ${_seen_${name}} and ${number})")
    endif()
    set(_seen_${name} ${number})
    _appform_check_characters("${file}" ${number} ${name} "${value}")
    set(${name} "${value}")
  endwhile()
  foreach(name ${_appform_settings})
    if(NOT DEFINED _seen_${name})
      _appform_notice_error("${file}" "${name} is not set; add a line ${name} = \"...\"")
    endif()
  endforeach()
  foreach(n 1 2 3 4)
    _appform_fill_line("${_appform_notice_line${n}}" filled)
    _appform_check_line("${file}" "${_appform_notice_line${n}}" "${filled}" "${filled_names}")
    set(APPFORM_NOTICE_LINE${n} "${filled}" PARENT_SCOPE)
  endforeach()
  foreach(name ${_appform_settings})
    set(${name} "${${name}}" PARENT_SCOPE)
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED NOTICE_CONF)
    message(FATAL_ERROR "usage: cmake -DNOTICE_CONF=FILE -P settings.cmake")
  endif()
  appform_read_notice("${NOTICE_CONF}")
  foreach(name ${_appform_settings})
    message(STATUS "${name} = \"${${name}}\"")
  endforeach()
  foreach(n 1 2 3 4)
    message(STATUS "line ${n}: ${APPFORM_NOTICE_LINE${n}}")
  endforeach()
endif()
