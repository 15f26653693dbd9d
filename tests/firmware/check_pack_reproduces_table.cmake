# The packing tool, given the stand-in image it writes itself, must reproduce
# the committed firmware table byte for byte.
# Inputs: -DPACK_TOOL=... -DTABLE_FILE=... -DWORK_DIR=...

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

execute_process(COMMAND "${PACK_TOOL}" --stand-in-image "${WORK_DIR}/stand-in.bin" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "writing the stand-in image failed: ${result}")
endif()

execute_process(COMMAND "${PACK_TOOL}" "${WORK_DIR}/stand-in.bin" "${WORK_DIR}/table.syx" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "packing the stand-in image failed: ${result}")
endif()

file(SIZE "${WORK_DIR}/stand-in.bin" image_size)
if(NOT image_size EQUAL 261416)
  message(FATAL_ERROR "stand-in image is ${image_size} bytes, not 261416")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK_DIR}/table.syx" "${TABLE_FILE}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "packing the stand-in image does not reproduce ${TABLE_FILE}")
endif()
