# Runs the probe of endProcessAtOnce (under EMULATOR when there is one): it must end with its own
# exit code and its flushed text, and run no exit handler or static destructor.
#   cmake -DPROBE=... [-DEMULATOR=...] -P EndProcessAtOnce.cmake
execute_process(COMMAND ${EMULATOR} ${PROBE} RESULT_VARIABLE code OUTPUT_VARIABLE output
                ERROR_VARIABLE errors TIMEOUT 60)
if(NOT code STREQUAL "7" OR NOT output STREQUAL "written before the end")
  message(FATAL_ERROR "the probe ended with ${code}, printing [${output}] and [${errors}]")
endif()
