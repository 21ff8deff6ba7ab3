# Joins the PEM certificates of ROOTS_DIR (*.crt, in name order) into one C++ source,
# OUTPUT, that defines `bundled_root_certificates()`. Run with `cmake -P`.
file(GLOB certificates "${ROOTS_DIR}/*.crt")
list(SORT certificates)
list(LENGTH certificates count)
if(count EQUAL 0)
  message(FATAL_ERROR "no root certificates in ${ROOTS_DIR}")
endif()

set(bundle "")
foreach(certificate ${certificates})
  file(READ "${certificate}" pem)
  string(APPEND bundle "${pem}")
  if(NOT pem MATCHES "\n$")
    string(APPEND bundle "\n")
  endif()
endforeach()
if(bundle MATCHES "\\)pem\"")
  message(FATAL_ERROR "a certificate holds the literal's closing delimiter")
endif()

file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${ROOTS_DIR} (${count} certificates).\n"
"#include \"platform/root_certificates.h\"\n\n"
"namespace kestrin {\n\n"
"namespace {\nconstexpr char kBundle[] = R\"pem(${bundle})pem\";\n}  // namespace\n\n"
"std::string_view bundled_root_certificates() { return {kBundle, sizeof kBundle - 1}; }\n\n"
"}  // namespace kestrin\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
