# The leaks of dependencies that no call of ours can avoid, listed once in
# scripts/lsan.supp, are compiled into every fuzz harness and test program
# (quelt_leak_suppressions), so the sanitizers leave them out however the
# program is started: by scripts/fuzz, by ctest or by hand.
set(QUELT_LEAK_SUPPRESSIONS_FILE ${PROJECT_SOURCE_DIR}/scripts/lsan.supp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUELT_LEAK_SUPPRESSIONS_FILE})
file(READ ${QUELT_LEAK_SUPPRESSIONS_FILE} QUELT_LEAK_SUPPRESSIONS)
string(FIND "${QUELT_LEAK_SUPPRESSIONS}" ")lsan\"" QUELT_LEAK_SUPPRESSIONS_CLOSER)
if(NOT QUELT_LEAK_SUPPRESSIONS_CLOSER EQUAL -1)
  message(FATAL_ERROR "scripts/lsan.supp must not hold the text )lsan\"")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/leak_suppressions.cpp.in
  ${PROJECT_BINARY_DIR}/generated/leak_suppressions.cpp @ONLY)
add_library(quelt_leak_suppressions OBJECT ${PROJECT_BINARY_DIR}/generated/leak_suppressions.cpp)
