# The headers a host compiles against, as paths rooted at the source tree;
# `cmake --install` lays them down under include/quelt/ with the same paths.
#
# Every header directly in quelt_sdk/handles/ and quelt_sdk/interfaces/ is
# public: a header that is not belongs elsewhere (the handle layer's own
# helpers live in quelt_sdk/handles/internal/). Of core/, only the core API that hosts
# call (strings, paths, files, arguments, versions, the fs/os/hw services,
# logging, the typed vectors) and what those headers include. No public header
# may include one outside this list, nor a third-party header other than
# Imath's half type: the installed-package test builds a host that includes
# every one of them from the installed tree alone.
file(GLOB QUELT_PUBLIC_SDK_HEADERS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/quelt_sdk/handles/*.h
  ${PROJECT_SOURCE_DIR}/quelt_sdk/interfaces/*.h)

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
