# The five upload-notice settings and the forms they must have. Also usable as a script:
#   cmake -DWHQ_BOARD_NAME=... -P settings.cmake
set(_appform_settings WHQ_BOARD_NAME WHQ_BOARD_NUMBER LOGON_ALIAS LOGON_PHONE_ANSWER LOGON_DOB_ANSWER)

function(appform_check_setting name regex length form)
  set(value "${${name}}")
  string(LENGTH "${value}" actual)
  if(NOT value MATCHES "${regex}" OR NOT actual EQUAL ${length})
    message(FATAL_ERROR "${name} is \"${value}\"; it must be ${form}")
  endif()
endfunction()

function(appform_check_settings)
  appform_check_setting(WHQ_BOARD_NAME "^[A-Za-z]+ [A-Za-z]+$" 13
    "two words in mixed case, 13 characters with the blank (e.g. \"Pixel Harbour\")")
  if(NOT WHQ_BOARD_NAME MATCHES "[A-Z]" OR NOT WHQ_BOARD_NAME MATCHES "[a-z]")
    message(FATAL_ERROR "WHQ_BOARD_NAME is \"${WHQ_BOARD_NAME}\"; it must be "
      "two words in mixed case, 13 characters with the blank (e.g. \"Pixel Harbour\")")
  endif()
  appform_check_setting(WHQ_BOARD_NUMBER "^[0-9][0-9][0-9]-[0-9][0-9][0-9]-[0-9][0-9][0-9][0-9]$" 12
    "a telephone number NNN-NNN-NNNN, 12 characters")
  appform_check_setting(LOGON_ALIAS "^[A-Z]+$" 8 "one word of 8 capital letters")
  appform_check_setting(LOGON_PHONE_ANSWER "^[A-Z]+$" 4 "4 capital letters")
  appform_check_setting(LOGON_DOB_ANSWER "^[0-9][0-9]/[0-9][0-9]/[0-9][0-9]$" 8
    "a date NN/NN/NN, 8 characters")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  appform_check_settings()
endif()
