# Runs the program headless on one test script in a folder of its own and
# checks its exit code and, when given, a text that its report must hold and
# one that it must not.
# -D PROGRAM=... SCRIPT=... DIR=... EXPECTED=<code> [REPORT=<text>] [ABSENT=<text>] [EXTRA=<switch>]
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${PROGRAM} --platform=headless -script=${SCRIPT} ${EXTRA}
  WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL EXPECTED)
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECTED}\n${out}${err}")
endif()
if(err MATCHES "Sanitizer")
  message(FATAL_ERROR "${err}")
endif()
if(DEFINED REPORT OR DEFINED ABSENT)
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
