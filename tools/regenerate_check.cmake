# Runs a table generator and fails unless its output equals the committed file.
#   GENERATOR, SOURCE, OUTPUT, COMMITTED   the generator, its input, where it
#                                          writes and the table in the tree
#   INTERPRETER                            optionally, what runs a generator
#                                          script
#   SOURCE_OPTIONAL                        a missing input skips the check
#   NO_SOURCE                              the generator reads nothing: it is
#                                          given the output path alone
#   FIXTURE_SOURCE, FIXTURE_COMMITTED      optionally, a test fixture copied
#                                          from the same data set, compared too
if(NO_SOURCE)
  execute_process(COMMAND "${GENERATOR}" "${OUTPUT}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${GENERATOR} failed (${rc})")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${COMMITTED}" RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${COMMITTED} differs from what the generator writes (${OUTPUT})")
  endif()
  return()
endif()
if(NOT EXISTS "${SOURCE}")
  if(SOURCE_OPTIONAL)
    message("regenerate check skipped: the data set ${SOURCE} is not present")
    return()
  endif()
  message(FATAL_ERROR "missing ${SOURCE} (scripts/install-deps installs colord-data)")
endif()
execute_process(COMMAND ${INTERPRETER} "${GENERATOR}" "${SOURCE}" "${OUTPUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${rc})")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${COMMITTED}" RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} differs from what the generator writes (${OUTPUT})")
endif()
if(FIXTURE_SOURCE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${FIXTURE_SOURCE}" "${FIXTURE_COMMITTED}"
                  RESULT_VARIABLE fixture_diff)
  if(NOT fixture_diff EQUAL 0)
    message(FATAL_ERROR "${FIXTURE_COMMITTED} differs from the data set's ${FIXTURE_SOURCE}")
  endif()
endif()
