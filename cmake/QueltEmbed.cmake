# Embeds a resource file in the library as a zlib-compressed byte array.
#
#   quelt_embed_resource(<target> <file> <symbol>)
#
# generates <symbol>.h / <symbol>.cpp under generated/resources/ declaring, in
# namespace tq::res:
#   extern unsigned char const <symbol>[];           // the zlib stream
#   extern unsigned long const <symbol>PackedSize;   // bytes of the stream
#   extern unsigned long const <symbol>Size;         // bytes once unpacked
#   ds::Vector<unsigned char> const& <symbol>Bytes(); // unpacked on first use
#                                                    // by tq::decompress, kept
#                                                    // for the process's life
# The packer is a small host tool built from cmake/embed/quelt_embed.cpp.
#
#   quelt_embed_resource(<target> <file> <symbol> INCBIN)
#
# does the same for data of megabytes: the packed bytes go to <symbol>.zlib
# beside the source, which the assembler includes (.incbin), and the header
# then declares no <symbol> array; reach the data through <symbol>Bytes().
#
#   quelt_embed_resource(<target> <file> <symbol> ZLIB)
#
# embeds a file that already is a zlib stream (a table its generator packs)
# byte for byte; <symbol>Size is the length it expands to.

if(NOT TARGET quelt_embed)
  add_executable(quelt_embed ${CMAKE_CURRENT_LIST_DIR}/embed/quelt_embed.cpp)
  target_link_libraries(quelt_embed PRIVATE ZLIB::ZLIB)
endif()

function(quelt_embed_resource target file symbol)
  cmake_parse_arguments(PARSE_ARGV 3 arg "INCBIN;ZLIB" "" "")
  get_filename_component(abs ${file} ABSOLUTE)
  set(out_dir ${CMAKE_BINARY_DIR}/generated/resources)
  set(out_cpp ${out_dir}/${symbol}.cpp)
  set(out_h ${out_dir}/${symbol}.h)
  set(out_packed)
  set(packer_flags)
  if(arg_ZLIB)
    set(packer_flags --zlib)
  endif()
  if(arg_INCBIN)
    set(out_packed ${out_dir}/${symbol}.zlib)
  endif()
  add_custom_command(
    OUTPUT ${out_cpp} ${out_h} ${out_packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND quelt_embed ${packer_flags} ${abs} ${symbol} ${out_cpp} ${out_h} ${out_packed}
    DEPENDS quelt_embed ${abs}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp})
  if(arg_INCBIN)
    # The compiler's dependency list does not name assembler includes.
    set_source_files_properties(${out_cpp} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${out_packed})
  endif()
  # Ninja emits a custom command only for targets of its own directory; when
  # the target lives elsewhere (the library is defined at the top), a small
  # target here runs the packer before the target compiles its output.
  get_target_property(target_dir ${target} SOURCE_DIR)
  if(NOT target_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    add_custom_target(quelt_embed_${symbol} DEPENDS ${out_cpp} ${out_h})
    add_dependencies(${target} quelt_embed_${symbol})
  endif()
endfunction()
