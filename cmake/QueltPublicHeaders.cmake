# The headers a host compiles against, as paths rooted at the source tree.
# Hosts include them under the prefix quelt/: quelt_sdk/handles/x.h as
# <quelt/handles/x.h>, quelt_sdk/interfaces/x.h as <quelt/interfaces/x.h> and
# core/... as <quelt/core/...>. The build lays that tree down in
# <build>/include (the in-tree hosts of apps/ compile against it) and
# `cmake --install` copies it to <prefix>/include.
#
# Every header directly in quelt_sdk/handles/ and quelt_sdk/interfaces/ is
# public: a header that is not belongs elsewhere (the handle layer's own
# helpers live in quelt_sdk/handles/internal/). Of the SDK's other folders,
# the headers listed by name (the sun and time functions of quelt_sdk/sun/,
# whose other headers are the library's own). Of core/, only the core API that hosts
# call (strings, paths, files, arguments, versions, the fs/os/hw services,
# logging, the typed vectors) and what those headers include. No public header
# may include one outside this list, nor a third-party header other than
# Imath's half type: the installed-package test builds a host that includes
# every one of them from the installed tree alone.
include_guard(GLOBAL)

file(GLOB QUELT_PUBLIC_SDK_HEADERS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/quelt_sdk/handles/*.h
  ${PROJECT_SOURCE_DIR}/quelt_sdk/interfaces/*.h)
list(APPEND QUELT_PUBLIC_SDK_HEADERS
  quelt_sdk/sun/sun_time.h)

set(QUELT_PUBLIC_CORE_HEADERS
  core/tq_export.h
  # The core API.
  core/containers/tq_typed_vectors.h
  core/io/tq_file.h
  core/system/tq_args.h
  core/system/tq_fs.h
  core/system/tq_hw.h
  core/system/tq_logging.h
  core/system/tq_os.h
  core/system/tq_path.h
  core/system/tq_version.h
  core/text/tq_string.h
  core/text/tq_stringio.h
  core/text/tq_stringvector.h
  # What the core API and the SDK headers include.
  core/containers/quelt_small_types.h
  core/containers/tq_bufref.h
  core/containers/tq_datatype.h
  core/containers/tq_elements.h
  core/containers/tq_hashmap_fwd.h
  core/containers/tq_nullable.h
  core/containers/tq_refcounted.h
  core/containers/tq_typed_vector.h
  core/containers/tq_vector.h
  core/io/tq_compress.h
  core/math/tq_math.h
  core/math/tq_math_base.h
  core/math/tq_math_box.h
  core/math/tq_math_color.h
  core/math/tq_math_mat.h
  core/math/tq_math_quat.h
  core/math/tq_math_region.h
  core/math/tq_math_vec.h
  core/math/tq_math_xform.h
  core/text/tq_charvector.h)

set(QUELT_PUBLIC_HEADERS ${QUELT_PUBLIC_CORE_HEADERS} ${QUELT_PUBLIC_SDK_HEADERS})

# The prefixed path of a public header: quelt/handles/..., quelt/interfaces/...,
# quelt/sun/... or quelt/core/....
function(quelt_prefixed_header_path header out)
  string(REGEX REPLACE "^quelt_sdk/(handles|interfaces|sun)/" "quelt/\\1/" prefixed ${header})
  string(REGEX REPLACE "^core/" "quelt/core/" prefixed ${prefixed})
  set(${out} ${prefixed} PARENT_SCOPE)
endfunction()

# The prefixed tree in the build, remade header by header when a source changes.
set(QUELT_PREFIXED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
set(QUELT_PREFIXED_HEADERS "")
foreach(header ${QUELT_PUBLIC_HEADERS})
  quelt_prefixed_header_path(${header} prefixed)
  set(out ${QUELT_PREFIXED_INCLUDE_DIR}/${prefixed})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${header} -DOUT=${out}
            -P ${PROJECT_SOURCE_DIR}/cmake/QueltPrefixHeader.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${header} ${PROJECT_SOURCE_DIR}/cmake/QueltPrefixHeader.cmake
    COMMENT "Public header ${prefixed}" VERBATIM)
  list(APPEND QUELT_PREFIXED_HEADERS ${out})
endforeach()
add_custom_target(quelt_public_headers DEPENDS ${QUELT_PREFIXED_HEADERS})
