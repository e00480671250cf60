# Writes the deployment settings into a C++ header and an ES module for the page,
# so both always carry the same values.
function(brivel_json_escape out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

foreach(name BASE_URL ANON_KEY DASHBOARD_URL SIGNUP_URL FONT_SERVICE_URL)
  if(BRIVEL_${name} MATCHES "[\r\n]")
    message(FATAL_ERROR "BRIVEL_${name} must be a single line")
  endif()
  brivel_json_escape(BRIVEL_${name}_ESC "${BRIVEL_${name}}")
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/settings.h.in ${GENERATED_DIR}/brivel/settings.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/settings.js.in ${GENERATED_DIR}/web/settings.js @ONLY)
set(BRIVEL_SETTINGS_MODULE ${GENERATED_DIR}/web/settings.js)
