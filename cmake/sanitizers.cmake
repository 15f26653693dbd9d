# Sanitizer builds: -DTARNWICK_SANITIZE=address,undefined or -DTARNWICK_SANITIZE=thread.
# Empty (the default) changes nothing. scripts/test-sanitized builds and runs these.
#
# Included before juce.cmake so every target is instrumented, JUCE's module
# sources in tarnwick_juce too: ThreadSanitizer has to see JUCE's own locks and
# atomics or it reports races on JUCE's threads that are not there, and
# AddressSanitizer only catches a bad access in JUCE's code (a listener called
# after its owner is gone) when that code is instrumented.
set(TARNWICK_SANITIZE "" CACHE STRING
  "Sanitizers for every target, JUCE included: address,undefined or thread (empty: none)")

if(TARNWICK_SANITIZE)
  string(REPLACE "," ";" tarnwick_sanitizers "${TARNWICK_SANITIZE}")
  foreach(sanitizer IN LISTS tarnwick_sanitizers)
    if(NOT sanitizer MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR "TARNWICK_SANITIZE: unknown sanitizer '${sanitizer}'")
    endif()
  endforeach()
  if("thread" IN_LIST tarnwick_sanitizers AND "address" IN_LIST tarnwick_sanitizers)
    message(FATAL_ERROR "TARNWICK_SANITIZE: thread and address cannot be combined")
  endif()

  set(tarnwick_sanitize_flags -fsanitize=${TARNWICK_SANITIZE})
  if("undefined" IN_LIST tarnwick_sanitizers)
    # A UB report ends the process with a failure, as an ASan report does,
    # instead of printing and going on with a passing exit code.
    list(APPEND tarnwick_sanitize_flags -fno-sanitize-recover=undefined)
  endif()
  # -O1 keeps the runs fast enough; frame pointers keep the reports' stacks whole.
  # These come after the build type's own -O, so they win.
  add_compile_options(-O1 -g -fno-omit-frame-pointer ${tarnwick_sanitize_flags})
  # The instrumented code makes GCC 12 warn about things that are not there: uninitialised
  # members inside libstdc++'s std::regex and std::function, a null std::vector::front() of a
  # vector just sized. The plain build keeps both warnings.
  # After the strict set, so these two win over its -Wnull-dereference.
  target_compile_options(tarnwick_warnings INTERFACE -Wno-maybe-uninitialized -Wno-null-dereference)
  add_link_options(${tarnwick_sanitize_flags})
  message(STATUS "Sanitizers: ${TARNWICK_SANITIZE}")
endif()
