# The dependencies of the portable libraries when they are compiled for another system (the
# Windows check): Debian has no mingw-w64 builds of nlohmann-json, simdjson or Brotli, but their
# headers are plain C and C++. A folder of links to exactly those headers stands in for each
# package, so the rest of the build machine's /usr/include stays out of reach. No library is
# linked: the check compiles and stops there.
set(stand_ins ${CMAKE_BINARY_DIR}/header-stand-ins)
file(MAKE_DIRECTORY ${stand_ins})
foreach(header nlohmann simdjson.h brotli)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "/usr/include/${header} missing (scripts/setup installs it)")
  endif()
  file(CREATE_LINK /usr/include/${header} ${stand_ins}/${header} SYMBOLIC)
endforeach()
foreach(package nlohmann_json::nlohmann_json simdjson::simdjson PkgConfig::BROTLI)
  add_library(${package} INTERFACE IMPORTED)
  set_target_properties(${package} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${stand_ins})
endforeach()
