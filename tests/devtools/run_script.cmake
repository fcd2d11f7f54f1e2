# Runs the program headless on one test script in a folder of its own and
# checks its exit code and, when given, a text that its report must hold and
# one that it must not. With FILES the script and those files are copied
# into the folder and run there, so that the files the script saves, opens
# and prints stay in it; CHECK names a CMake file of further checks, run
# last with DIR and the report in `report`.
# -D PROGRAM=... SCRIPT=... DIR=... EXPECTED=<code> [REPORT=<text>] [ABSENT=<text>] [EXTRA=<switch>]
#    [FILES=<file|...>] [CHECK=<file>]
# The printers and printed files are the program's defaults, whatever the
# machine's settings.
set(ENV{QUILLSTAR_WININI} ${DIR}/win.ini)
unset(ENV{QUILLSTAR_PRINT_DIR})
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
set(played ${SCRIPT})
# The report goes beside the script; a script played where it lies has it
# written into the test's folder instead.
set(report_option -script-report=${DIR}/rap_err.txt)
if(DEFINED FILES)
  string(REPLACE "|" ";" FILES "${FILES}")
  file(COPY ${SCRIPT} ${FILES} DESTINATION ${DIR})
  get_filename_component(name ${SCRIPT} NAME)
  set(played ${DIR}/${name})
  set(report_option)
endif()
execute_process(COMMAND ${PROGRAM} --platform=headless -script=${played} ${report_option} ${EXTRA}
  WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL EXPECTED)
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECTED}\n${out}${err}")
endif()
if(err MATCHES "Sanitizer")
  message(FATAL_ERROR "${err}")
endif()
if(DEFINED REPORT OR DEFINED ABSENT OR DEFINED CHECK)
  file(READ ${DIR}/rap_err.txt report)
endif()
if(DEFINED REPORT)
  string(FIND "${report}" "${REPORT}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "rap_err.txt lacks \"${REPORT}\":\n${report}")
  endif()
endif()
if(DEFINED ABSENT)
  string(FIND "${report}" "${ABSENT}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "rap_err.txt holds \"${ABSENT}\":\n${report}")
  endif()
endif()
if(DEFINED CHECK)
  include(${CHECK})
endif()
