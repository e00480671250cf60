# The shell's backend, chosen once for the build. A backend names:
#   BRIVEL_OS_FAMILY      the suffix of the files that hold the system calls of base/, shell/ and
#                         platform/ (thread_posix.cpp, random_posix.cpp, launcher_posix.cpp, ...)
#   BRIVEL_SCREEN_SOURCE  the platform's screen copy (target brivel_screen_<source>)
# and its shell backend is src/shell/<backend>/ (target shell_<backend>), which the program links.
set(BRIVEL_SHELL_BACKEND "gtk" CACHE STRING "The shell's backend: gtk (GTK3, WebKitGTK 4.1, X11)")
set_property(CACHE BRIVEL_SHELL_BACKEND PROPERTY STRINGS gtk)

if(BRIVEL_SHELL_BACKEND STREQUAL "gtk")
  set(BRIVEL_OS_FAMILY posix)
  set(BRIVEL_SCREEN_SOURCE x11)
else()
  message(FATAL_ERROR "BRIVEL_SHELL_BACKEND is ${BRIVEL_SHELL_BACKEND}: the one backend is gtk")
endif()
