# Third-party libraries, gathered behind one interface target so every folder
# of the library sees the same set.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(fmt REQUIRED)
find_package(Imath CONFIG REQUIRED)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
# LZ4 blocks of binary USD layers.
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
find_package(nlohmann_json 3 REQUIRED)
# SVG icons: librsvg parses and draws, cairo holds the pixels and writes PNG.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# The engine's ray tracing kernel and the task scheduler its builds run on.
find_package(embree 3 REQUIRED)
find_package(TBB REQUIRED)
# Linear algebra of the box fits (headers only).
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
# Optical-material XML files of the complex-IOR node (TinyXML 2.6, whose
# Debian header builds it with the standard library's strings).
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
# Colour configurations and the colour spaces they offer.
pkg_check_modules(OCIO REQUIRED IMPORTED_TARGET OpenColorIO)
# Image files and colour processors (through pkg-config: the packaged CMake
# configuration refers to command-line tools that are not installed). Only
# the image module (imageio/) and the static archive link it.
pkg_check_modules(OIIO REQUIRED IMPORTED_TARGET OpenImageIO)
# Subdivision surfaces: OpenSubdiv's CPU library (3.5: its primvar refiner is
# the templated PrimvarRefinerReal). Debian's package configuration names
# static libraries the package does not ship, so the shared library and the
# headers are imported by hand.
find_path(QUELT_OPENSUBDIV_INCLUDE_DIR opensubdiv/far/topologyRefinerFactory.h)
find_library(QUELT_OPENSUBDIV_CPU_LIBRARY osdCPU)
if(NOT QUELT_OPENSUBDIV_INCLUDE_DIR OR NOT QUELT_OPENSUBDIV_CPU_LIBRARY)
  message(FATAL_ERROR "OpenSubdiv not found: install libosd-dev (scripts/install-deps)")
endif()
file(STRINGS ${QUELT_OPENSUBDIV_INCLUDE_DIR}/opensubdiv/version.h QUELT_OPENSUBDIV_VERSION_LINE
  REGEX "#define OPENSUBDIV_VERSION_NUMBER [0-9]+")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" QUELT_OPENSUBDIV_VERSION_NUMBER "${QUELT_OPENSUBDIV_VERSION_LINE}")
if(QUELT_OPENSUBDIV_VERSION_NUMBER LESS 30500)
  message(FATAL_ERROR "OpenSubdiv 3.5 or later is needed, found ${QUELT_OPENSUBDIV_VERSION_NUMBER}")
endif()
add_library(OpenSubdiv::osdCPU SHARED IMPORTED)
set_target_properties(OpenSubdiv::osdCPU PROPERTIES
  IMPORTED_LOCATION ${QUELT_OPENSUBDIV_CPU_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${QUELT_OPENSUBDIV_INCLUDE_DIR})
# Denoising: a real Open Image Denoise 2 when the machine has one, else the
# library's own denoiser behind the same C interface (engine/film/oidn_shim).
find_package(OpenImageDenoise 2 QUIET)
# Foreign model files (Assimp 5.2, single-precision reals as Debian builds
# it); only the model importer's bridge header includes it.
find_package(assimp 5.2 CONFIG REQUIRED)
# Vulkan: its headers only. The loader is opened at run time (the device
# information, quelt_sdk/vulkan/), never linked, so the library loads where
# Vulkan is missing; Vulkan::Vulkan must stay out of every link line.
find_package(Vulkan REQUIRED)

add_library(quelt_deps INTERFACE)
target_link_libraries(quelt_deps INTERFACE
  Threads::Threads ZLIB::ZLIB fmt::fmt Imath::Imath PkgConfig::UTF8PROC PkgConfig::MINIZIP PkgConfig::LZ4 PkgConfig::RSVG PkgConfig::CAIRO nlohmann_json::nlohmann_json embree TBB::tbb PkgConfig::OCIO PkgConfig::TINYXML Eigen3::Eigen OpenSubdiv::osdCPU assimp::assimp Vulkan::Headers ${CMAKE_DL_LIBS})
if(OpenImageDenoise_FOUND)
  set(QUELT_OIDN_SHIM OFF)
  target_link_libraries(quelt_deps INTERFACE OpenImageDenoise)
  target_compile_definitions(quelt_deps INTERFACE QUELT_OIDN_SHIM=0)
else()
  set(QUELT_OIDN_SHIM ON)
  target_include_directories(quelt_deps INTERFACE ${PROJECT_SOURCE_DIR}/engine/film/oidn_shim/include)
  # The shim's test hooks exist only in this case.
  target_compile_definitions(quelt_deps INTERFACE QUELT_OIDN_SHIM=1)
endif()
