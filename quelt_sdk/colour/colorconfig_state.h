#pragma once

// The process-wide colour state shared by the loading, the catalogue and the
// transforms. Internal to the library.
//
// Lock order: the list lock before the configuration lock, never the other
// way round. Applying a processor once it is made needs neither.

#include "core/io/image_io.h"
#include "core/text/tq_string.h"
#include "core/text/tq_stringvector.h"
#include "quelt_sdk/colour/colorconfig_earlier.h"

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
// configuration lock. The first use chooses the default built-in one.
//
// Makes `source` the configuration in use: a configuration file, or an
// "ocio://" name of a built-in configuration (empty: the default built-in
// one, kDefaultBuiltinConfig). Its colour spaces are read at once, the image
// library gets it as soon as it is there (imageio::useConfigFile,
// imageio::useConfig). False, with the reason, when the file holds no
// configuration or no built-in one has the name; the one in use stays.
bool resetConfigLocked(std::string const& source, std::string& reason);
// Chooses the default built-in configuration when none is chosen yet.
void chooseConfigLocked();
// The configuration's own colour spaces, in its order (its active ones).
std::vector<std::string> const& configColorSpacesLocked();
// True while a built-in configuration is the one in use.
bool builtinConfigInUseLocked();
// The image library with the configuration in use; null when the image
// library cannot be loaded. Binds the library: only for what needs it
// (processors, and the colour-space names a configuration file's own
// spaces are found by in a file name).
imageio::ImageIo* configuredImageIo();

// The built-in configuration an empty name stands for.
extern char const* const kDefaultBuiltinConfig;
// True for every name that stands for a built-in configuration: the
// "ocio://" scheme, any case.
bool isBuiltinConfigName(String const& name);
// The built-in configuration `name` stands for ("ocio://" and a name of
// one, any case): its text as OpenColorIO reads it from memory, the
// configuration as published with the colour-space names of the earlier
// built-in configuration added, and its colour spaces
// (colorconfig_earlier.h). Made once per configuration and kept for the
// process. Null, with the reason, for a name that stands for none.
PreparedConfig const* builtinConfig(std::string const& name, std::string& reason);
// The step that gives a built-in configuration's text to the image library,
// which loads by file name only: a private file, written for the call and
// removed after it (imageio::useConfig).
bool applyBuiltinConfig(imageio::ImageIo& io, std::string const& text, std::string& reason);

// Fills the catalogue when it is empty; the caller holds the list lock.
void buildColorSpacesLocked();

} // namespace impl
} // namespace tq::quelt_sdk
