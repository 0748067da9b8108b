# Compiles a GLSL compute kernel to a SPIR-V 1.0 module at build time and
# embeds it with quelt_embed_resource:
#
#   quelt_add_kernel(<target> <source.comp> <symbol> [DEFINES NAME ...])
#
# gives tq::res::<symbol>Bytes(), the module's words as bytes, unpacked on
# first use. Includes next to the source are followed (and tracked through
# glslc's dependency file); DEFINES are passed as -D, so one source can give
# several modules.

find_program(QUELT_GLSLC glslc REQUIRED)
# Optional: the module-validation test skips without it.
find_program(QUELT_SPIRV_VAL spirv-val)

function(quelt_add_kernel target source symbol)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "DEFINES")
  get_filename_component(abs ${source} ABSOLUTE)
  get_filename_component(dir ${abs} DIRECTORY)
  set(out_dir ${CMAKE_BINARY_DIR}/generated/kernels)
  set(out_spv ${out_dir}/${symbol}.spv)
  set(defines)
  foreach(d ${arg_DEFINES})
    list(APPEND defines -D${d})
  endforeach()
  add_custom_command(
    OUTPUT ${out_spv}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${QUELT_GLSLC} --target-env=vulkan1.0 -fshader-stage=compute -Werror ${defines} -I ${dir}
            -MD -MF ${out_spv}.d -o ${out_spv} ${abs}
    DEPENDS ${abs}
    DEPFILE ${out_spv}.d
    COMMENT "Compiling kernel ${symbol}"
    VERBATIM)
  quelt_embed_resource(${target} ${out_spv} ${symbol})
endfunction()
