# Writes a program's disassembly listing, with its source-line headings, to a file: objdump is started
# with an argument vector, and the listing goes to the file without a shell's redirection.
execute_process(COMMAND ${OBJDUMP} -d -l ${ELF} OUTPUT_FILE ${LISTING} RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d -l ${ELF} failed: ${_result}")
endif()
