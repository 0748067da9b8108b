# Installs the built library into a fresh prefix, then configures, builds and
# runs the host of tests/install/host against that prefix alone.
#
#   cmake -DQUELT_BUILD_DIR=<build tree> -DWORK_DIR=<scratch dir>
#         -DHOST_SOURCE_DIR=<tests/install/host> -DHOST_CXX=<compiler>
#         -DHOST_GENERATOR=<generator> [-DHOST_LAUNCHER=<ccache>]
#         [-DHOST_FLAGS=<flags the library was built with, e.g. sanitizers>]
#         -P install_host_test.cmake

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${err}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(host_build ${WORK_DIR}/host)
file(REMOVE_RECURSE ${WORK_DIR})

run("Installing" ${CMAKE_COMMAND} --install ${QUELT_BUILD_DIR} --prefix ${prefix})
run("Configuring the host" ${CMAKE_COMMAND} -S ${HOST_SOURCE_DIR} -B ${host_build} -G ${HOST_GENERATOR}
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_CXX_COMPILER=${HOST_CXX}
  -DCMAKE_CXX_COMPILER_LAUNCHER=${HOST_LAUNCHER}
  "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}")
run("Building the host" ${CMAKE_COMMAND} --build ${host_build})
run("Running the host" ${host_build}/quelt_host)
