# Builds the page sources in web/ with Vite into ${BRIVEL_DIST_DIR}. Sets BRIVEL_WEB_OUTPUTS to the
# files the rest of the build can depend on (the hashed asset names are known only after a build).
find_program(NPM_EXECUTABLE npm REQUIRED)

set(BRIVEL_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(BRIVEL_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
file(GLOB_RECURSE BRIVEL_WEB_SOURCES CONFIGURE_DEPENDS ${BRIVEL_WEB_DIR}/src/*)
set(BRIVEL_WEB_OUTPUTS ${BRIVEL_DIST_DIR}/index.html ${BRIVEL_DIST_DIR}/overlay.html)

add_custom_command(
  OUTPUT ${BRIVEL_WEB_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E env
    BRIVEL_SETTINGS_MODULE=${BRIVEL_SETTINGS_MODULE}
    BRIVEL_DIST_DIR=${BRIVEL_DIST_DIR}
    ${NPM_EXECUTABLE} --prefix ${BRIVEL_WEB_DIR} run --silent build
  DEPENDS
    ${BRIVEL_WEB_DIR}/index.html
    ${BRIVEL_WEB_DIR}/overlay.html
    ${BRIVEL_WEB_DIR}/vite.config.js
    ${BRIVEL_WEB_DIR}/package.json
    ${BRIVEL_WEB_DIR}/package-lock.json
    ${BRIVEL_WEB_SOURCES}
    ${BRIVEL_SETTINGS_MODULE}
  COMMENT "Building the web interface with Vite"
  VERBATIM)
