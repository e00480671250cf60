# The shell's backend, chosen once for the build. A backend names:
#   BRIVEL_OS_FAMILY      the suffix of the files that hold the system calls of base/, shell/ and
#                         platform/ (thread_posix.cpp, random_posix.cpp, launcher_posix.cpp, ...)
#   BRIVEL_SCREEN_SOURCE  the platform's screen copy (target brivel_screen_<source>)
# and its shell backend is src/shell/<backend>/ (target shell_<backend>), which the program links.
set(BRIVEL_SHELL_BACKEND "gtk" CACHE STRING
  "The shell's backend: gtk (GTK3, WebKitGTK 4.1, X11), or none (the portable libraries alone)")
set_property(CACHE BRIVEL_SHELL_BACKEND PROPERTY STRINGS gtk none)

if(BRIVEL_SHELL_BACKEND STREQUAL "gtk")
  set(BRIVEL_OS_FAMILY posix)
  set(BRIVEL_SCREEN_SOURCE x11)
elseif(BRIVEL_SHELL_BACKEND STREQUAL "none")
  # base, the shell core and app with config, for the system the toolchain builds for, and
  # nothing else: no platform services, program or suites. The Windows compile check of
  # scripts/lint builds this (preset windows-check).
  if(WIN32)
    set(BRIVEL_OS_FAMILY windows)
    # windows.h without its min and max macros and its rarely used parts, in every *_windows.cpp.
    add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
  else()
    set(BRIVEL_OS_FAMILY posix)
  endif()
else()
  message(FATAL_ERROR "BRIVEL_SHELL_BACKEND is ${BRIVEL_SHELL_BACKEND}: the choices are gtk and none")
endif()
