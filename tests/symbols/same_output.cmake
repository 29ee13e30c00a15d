# SPDX-License-Identifier: MIT
# Runs the programs PLAIN and OWN in the current directory and fails unless
# both succeed with status 0 and print the same line.
foreach(which PLAIN OWN)
  execute_process(COMMAND ${${which}} OUTPUT_VARIABLE out_${which} RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${${which}} exited with ${rc}")
  endif()
  message(STATUS "${which}: ${out_${which}}")
endforeach()
if(NOT out_PLAIN MATCHES "^0 ")
  message(FATAL_ERROR "the place failed: ${out_PLAIN}")
endif()
if(NOT out_PLAIN STREQUAL out_OWN)
  message(FATAL_ERROR "a program's own C and precession changed the library's result:\n"
                      "  without: ${out_PLAIN}\n  with:    ${out_OWN}")
endif()
