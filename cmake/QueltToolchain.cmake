# Compiler launcher, linker and sanitizer choices. Each is used only when present
# so a bare machine still builds.
find_program(QUELT_CCACHE ccache)
if(QUELT_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QUELT_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QUELT_CCACHE})
endif()

find_program(QUELT_MOLD mold)
find_program(QUELT_LLD ld.lld)
if(QUELT_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(QUELT_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Debug sections are compressed in objects and programs alike: every test and
# benchmark program links the whole static library, and uncompressed, their
# debug information alone fills tens of gigabytes across the build folders the
# test script makes. Debuggers, profilers and the sanitizers' symbolizer read
# compressed sections as they are.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gz QUELT_HAVE_COMPRESSED_DEBUG)
if(QUELT_HAVE_COMPRESSED_DEBUG)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()

if(QUELT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUELT_SANITIZE_THREAD)
  if(QUELT_SANITIZE)
    message(FATAL_ERROR "QUELT_SANITIZE_THREAD and QUELT_SANITIZE exclude each other")
  endif()
  # GCC warns that it cannot instrument a standalone fence; the one fence in
  # the engine precedes a sequentially consistent load the sanitizer does see,
  # so the warning stays a warning.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-error=tsan)
  add_link_options(-fsanitize=thread)
endif()

# A stand-in for another processor's reciprocal estimates (see
# core/math/reciprocal_estimate.h): the suite must pass with any of them.
set(QUELT_RECIPROCAL_ESTIMATE processor CACHE STRING
  "Reciprocal estimates: the processor's own, exact, or coarse (near the bound the instruction set allows)")
set_property(CACHE QUELT_RECIPROCAL_ESTIMATE PROPERTY STRINGS processor exact coarse)
if(QUELT_RECIPROCAL_ESTIMATE STREQUAL "exact")
  add_compile_definitions(QUELT_RECIPROCAL_ESTIMATE_EXACT)
elseif(QUELT_RECIPROCAL_ESTIMATE STREQUAL "coarse")
  add_compile_definitions(QUELT_RECIPROCAL_ESTIMATE_COARSE)
elseif(NOT QUELT_RECIPROCAL_ESTIMATE STREQUAL "processor")
  message(FATAL_ERROR "QUELT_RECIPROCAL_ESTIMATE must be processor, exact or coarse")
endif()

# One warning set for everything this project compiles (library, tests,
# benchmarks, hosts), so code moved between them never gains warnings.
add_compile_options(-Wall -Wextra)
if(QUELT_WERROR)
  add_compile_options(-Werror)
endif()

# The path threads' stage loop in x86-64-v3 and x86-64-v4 copies beside the
# baseline, one chosen per process (engine/rireri/cpu/rirericpu_isa.h); OFF
# builds the baseline alone. QUELT_PATH_ISA=baseline chooses it at run time.
option(QUELT_PATH_ISA_BUILDS "Build the path stages for AVX2 and AVX-512 processors as well" ON)
