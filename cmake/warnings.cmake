# Warnings for the project's own targets only; JUCE's module sources keep JUCE's flags.
add_library(tarnwick_warnings INTERFACE)
target_compile_options(tarnwick_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast -Wcast-align
  -Wnull-dereference -Wdouble-promotion -Wformat=2)

# Errors only when asked: another compiler, version or optimisation level may add a warning, and
# that must not break a user's or a distribution's build. The project's scripts and CI ask.
option(TARNWICK_WARNINGS_AS_ERRORS "Make the project's own warnings errors (-Werror)" OFF)
if(TARNWICK_WARNINGS_AS_ERRORS)
  target_compile_options(tarnwick_warnings INTERFACE -Werror)
endif()
