# `cmake --install` lays down what a host builds against: the shared library,
# the public headers (see QueltPublicHeaders.cmake) under include/quelt/, so
# that hosts write #include <quelt/handles/...>, and the package files that
# find_package(Quelt) reads.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(QueltPublicHeaders)

set(QUELT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quelt)

install(TARGETS quelt EXPORT QueltTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The image module is looked for beside the shared library.
install(TARGETS quelt_imageio LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

foreach(header ${QUELT_PUBLIC_HEADERS})
  quelt_prefixed_header_path(${header} prefixed)
  get_filename_component(dir ${prefixed} DIRECTORY)
  install(FILES ${QUELT_PREFIXED_INCLUDE_DIR}/${prefixed} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir})
endforeach()

install(EXPORT QueltTargets NAMESPACE Quelt:: DESTINATION ${QUELT_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QueltConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QueltConfig.cmake
  INSTALL_DESTINATION ${QUELT_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QueltConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QueltConfig.cmake ${PROJECT_BINARY_DIR}/QueltConfigVersion.cmake
  DESTINATION ${QUELT_INSTALL_CMAKEDIR})
