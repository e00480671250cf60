# Writes IN's text into OUT as brivel::shell::bridge_internals_script().
file(READ ${IN} text)
set(delim "BRIVEL_JS_")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include <string_view>\nnamespace brivel::shell {\nstd::string_view bridge_internals_script() {\n    static constexpr std::string_view text = R\"${delim}(${text})${delim}\";\n    return text;\n}\n}  // namespace brivel::shell\n")
