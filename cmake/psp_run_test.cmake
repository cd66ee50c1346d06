# The check of psp_add_run_test (PspTesting.cmake): runs COMMAND, a list,
# and fails unless it exits with STATUS and what it prints matches EXPECT.
execute_process(COMMAND ${COMMAND}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(printed "${output}${errors}")
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}; it printed:\n${printed}")
endif()
if(NOT printed MATCHES "${EXPECT}")
  message(FATAL_ERROR "the output does not match \"${EXPECT}\":\n${printed}")
endif()
message(STATUS "exit status ${status}; it printed:\n${printed}")
