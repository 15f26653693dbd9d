# tarnwick_label_tests(<target> <label>...)
#
# Gives every test that gtest_discover_tests found in <target> all the labels.
# (gtest_discover_tests' PROPERTIES cannot carry a list: each further label
# would be read as a property name.)
function(tarnwick_label_tests target)
  set(labels "${ARGN}")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${script}"
    "foreach(t IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# tarnwick_add_device_test(<target> [TIMEOUT <seconds>] [LABELS <label>...])
#
# Registers a gtest binary whose tests run against the virtual MIDI system:
# links tarnwick_testbed_support, makes sure the bus, device and shim are
# built, and runs each test with the shim preloaded (in front of any earlier
# LD_PRELOAD). Each test starts its own private bus through VirtualMidiSystem,
# so tests need no lock against each other. Defaults: TIMEOUT 60, LABELS device.
# A JUCE assertion or leak report in a test's output fails it (TARNWICK_JUCE_REPORTS).
function(tarnwick_add_device_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS device)
  endif()
  target_link_libraries(${target} PRIVATE tarnwick_testbed_support)
  add_dependencies(${target} tarnwick_seqshim tarnwick-midi-bus tarnwick-virtual-device)
  gtest_discover_tests(${target} NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES
      ENVIRONMENT_MODIFICATION "LD_PRELOAD=path_list_prepend:$<TARGET_FILE:tarnwick_seqshim>"
      TIMEOUT ${ARG_TIMEOUT}
      FAIL_REGULAR_EXPRESSION "${TARNWICK_JUCE_REPORTS}")
  tarnwick_label_tests(${target} ${ARG_LABELS})
endfunction()
