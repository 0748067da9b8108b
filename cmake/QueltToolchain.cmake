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

if(QUELT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# One warning set for everything this project compiles (library, tests,
# benchmarks, hosts), so code moved between them never gains warnings.
add_compile_options(-Wall -Wextra)
if(QUELT_WERROR)
  add_compile_options(-Werror)
endif()
