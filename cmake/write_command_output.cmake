# cmake -DCOMMAND="prog;arg;..." -DOUTPUT=file -P write_command_output.cmake
# Writes what a command prints into a file, whole or not at all: a failed run leaves the
# previous file as it was.
execute_process(COMMAND ${COMMAND} OUTPUT_FILE ${OUTPUT}.part RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "'${COMMAND}' failed (${status}); ${OUTPUT} not written")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
