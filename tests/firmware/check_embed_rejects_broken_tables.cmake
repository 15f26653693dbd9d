# Runs the build's firmware table check on small broken tables: each must fail
# with the offset of its fault and leave no generated source behind; the
# well-formed table must pass.
# Inputs: -DMAKE_TABLES=... -DEMBED_TOOL=... -DWORK_DIR=...

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

execute_process(COMMAND "${MAKE_TABLES}" "${WORK_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_broken_tables failed: ${result}")
endif()

function(expect_embed table expected_result expected_error)
  set(output "${WORK_DIR}/${table}.cpp")
  file(WRITE "${output}" "stale")
  execute_process(COMMAND "${EMBED_TOOL}" "${WORK_DIR}/${table}.syx" "${output}"
                  RESULT_VARIABLE result ERROR_VARIABLE error)
  string(STRIP "${error}" error)
  if(expected_result EQUAL 0)
    if(NOT result EQUAL 0 OR NOT error STREQUAL "" OR NOT EXISTS "${output}")
      message(SEND_ERROR "${table}: expected success, got ${result}: ${error}")
    endif()
  else()
    if(result EQUAL 0 OR NOT error STREQUAL expected_error)
      message(SEND_ERROR "${table}: expected failure \"${expected_error}\", got ${result}: \"${error}\"")
    endif()
    if(EXISTS "${output}")
      message(SEND_ERROR "${table}: a generated source survived the failed check")
    endif()
  endif()
endfunction()

expect_embed(good 0 "")
expect_embed(top-bit 1 "top-bit.syx: framing fault at offset 23: byte with the top bit set inside a message")
expect_embed(missing-end 1 "missing-end.syx: framing fault at offset 48: last byte is not 0xF7 (the last message has no end byte)")
expect_embed(wrong-id 1 "wrong-id.syx: framing fault at offset 43: wrong manufacturer ID")
