# What the sanitizers must leave out, listed once in scripts/lsan.supp (the
# dependencies' own leaks that no call of ours can avoid) and
# scripts/tsan.supp (races the thread checker cannot see are ordered), is
# compiled into every fuzz harness and test program
# (quelt_sanitizer_suppressions), so the sanitizers leave them out however
# the program is started: by scripts/fuzz, by ctest or by hand.
function(quelt_read_suppressions file closer variable)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} text)
  string(FIND "${text}" "${closer}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "${file} must not hold the text ${closer}")
  endif()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
quelt_read_suppressions(${PROJECT_SOURCE_DIR}/scripts/lsan.supp ")lsan\"" QUELT_LEAK_SUPPRESSIONS)
quelt_read_suppressions(${PROJECT_SOURCE_DIR}/scripts/tsan.supp ")tsan\"" QUELT_RACE_SUPPRESSIONS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sanitizer_suppressions.cpp.in
  ${PROJECT_BINARY_DIR}/generated/sanitizer_suppressions.cpp @ONLY)
add_library(quelt_sanitizer_suppressions OBJECT ${PROJECT_BINARY_DIR}/generated/sanitizer_suppressions.cpp)
