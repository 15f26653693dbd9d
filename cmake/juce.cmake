# Debian's JUCE 7. The modules the program needs are compiled once, into one
# static library that the application and the tests both link.
find_package(JUCE CONFIG REQUIRED)

add_library(tarnwick_juce STATIC)
target_link_libraries(tarnwick_juce
  PRIVATE juce::juce_gui_basics juce::juce_audio_devices
          juce::pkgconfig_JUCE_IMG_LINUX_DEPS   # Debian builds JUCE against the system libpng and libjpeg
  PUBLIC juce::juce_recommended_config_flags)
target_compile_definitions(tarnwick_juce PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_DISPLAY_SPLASH_SCREEN=0        # GPL build: no splash over the panel's black band
  JUCE_REPORT_APP_USAGE=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_MODAL_LOOPS_PERMITTED=1)
# Consumers see JUCE's headers as system headers, so the strict warnings stay ours.
target_include_directories(tarnwick_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:tarnwick_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(tarnwick_juce INTERFACE
  $<TARGET_PROPERTY:tarnwick_juce,COMPILE_DEFINITIONS>)
