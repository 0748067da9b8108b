#pragma once

// The process-wide colour state shared by the loading, the catalogue and the
// transforms. Internal to the library.
//
// Lock order: the list lock before the configuration lock, never the other
// way round. Applying a processor once it is made needs neither.

#include "core/io/image_io.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"

#include <mutex>
#include <string>
#include <vector>

namespace tq::quelt_sdk {

// Silences OpenColorIO's own console messages; cheap after the first call.
void initOcio();

namespace impl {

extern std::mutex s_colorSpacesMutex;
extern std::mutex s_colorConfigMutex;
// The catalogue; empty until built. Guarded by the list lock.
extern StringVector s_colorSpaces;

// The configuration in use is chosen through these, under the
// configuration lock. The first use chooses the built-in one.
//
// Makes `file` (empty: the built-in configuration) the configuration in
// use: its colour spaces are read at once,
// the image library gets it as soon as it is there (imageio::useConfigFile).
// False, with the reason, when the file holds no configuration; the one in
// use stays.
bool resetConfigLocked(std::string const& file, std::string& reason);
// Chooses the built-in configuration when none is chosen yet.
void chooseConfigLocked();
// The configuration's own colour spaces, in its order.
std::vector<std::string> const& configColorSpacesLocked();
// The image library with the configuration in use; null when the image
// library cannot be loaded. Binds the library: only for what needs it
// (processors, a file's colour space).
imageio::ImageIo* configuredImageIo();

// The built-in configuration, chosen by an empty file name where the
// functions above take one. Its text, for OpenColorIO to read from memory:
char const* builtinConfigText();
// and the step that gives it to the image library, which loads by file name
// only: a private file, written for the call and removed after it
// (imageio::useConfig).
bool applyBuiltinConfig(imageio::ImageIo& io, std::string& reason);
// True for every name that stands for the built-in configuration: the
// "ocio://" scheme, any case.
bool isBuiltinConfigName(String const& name);

// Fills the catalogue when it is empty; the caller holds the list lock.
void buildColorSpacesLocked();

} // namespace impl
} // namespace tq::quelt_sdk
