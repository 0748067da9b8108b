// Choosing and loading the process's colour configuration.

#include "quelt_sdk/colour/colorconfig.h"
#include "quelt_sdk/colour/config_alias_check.h"
#include "quelt_sdk/colour/colorconfig_state.h"

#include "core/system/tq_dirs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/system/tq_path.h"

#include <OpenColorIO/OpenColorIO.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace tq::quelt_sdk {

namespace impl {

std::mutex s_colorSpacesMutex;
std::mutex s_colorConfigMutex;
StringVector s_colorSpaces;

namespace {

// The configuration in use: its file or its "ocio://" name, and its colour
// spaces in its order. Guarded by the configuration lock; none is chosen
// until the first use.
std::string s_configSource;
std::vector<std::string> s_configSpaces;
bool s_configChosen = false;

// The "ocio://" name an empty source stands for, or the source itself.
std::string sourceOf(std::string const& source)
{
    return source.empty() ? std::string(kDefaultBuiltinConfig) : source;
}

bool isBuiltin(std::string const& source)
{
    return isBuiltinConfigName(String(source.c_str()));
}

// The colour spaces of the configuration `source` names, read with
// OpenColorIO itself (the image library's configuration lists the same
// ones): choosing a configuration and listing it binds none of the image
// library. A built-in configuration's text is left in `builtinText`. False,
// with the reason, when the source holds no configuration.
bool readColorSpaces(std::string const& source, std::vector<std::string>& spaces, std::string const*& builtinText,
                     std::string& reason)
{
    builtinText = nullptr;
    try {
        if (isBuiltin(source)) {
            // Listed when it was prepared, from the one parse it needs.
            PreparedConfig const* const builtin = builtinConfig(source, reason);
            if (builtin == nullptr)
                return false;
            builtinText = &builtin->text;
            spaces = builtin->colorSpaces;
            return true;
        }
        // Before OpenColorIO, which builds every use of an aliased node anew
        // and follows an alias inside its own node without end.
        if (std::string const problem = configFileProblem(source); !problem.empty()) {
            reason = problem;
            return false;
        }
        OCIO_NAMESPACE::ConstConfigRcPtr const config = OCIO_NAMESPACE::Config::CreateFromFile(source.c_str());
        spaces.clear();
        for (int i = 0, n = config->getNumColorSpaces(); i < n; ++i) {
            char const* raw = config->getColorSpaceNameByIndex(i);
            spaces.emplace_back(raw != nullptr ? raw : "");
        }
        return true;
    } catch (std::exception const& e) {
        reason = e.what();
        return false;
    }
}

// Gives the image library the configuration of a file, or a built-in one's
// text.
bool applyToImageIo(std::string const& source, std::string const* builtinText, std::string& reason)
{
    if (builtinText != nullptr)
        return imageio::useConfig(
            [builtinText](imageio::ImageIo& io, std::string& why) { return applyBuiltinConfig(io, *builtinText, why); },
            reason);
    return imageio::useConfigFile(source, reason);
}

} // namespace

bool resetConfigLocked(std::string const& name, std::string& reason)
{
    std::string const source = sourceOf(name);
    // A built-in configuration never changes: asked for again, by the same
    // name, it is still in use.
    if (s_configChosen && isBuiltin(source) && source == s_configSource)
        return true;
    std::vector<std::string> spaces;
    std::string const* builtinText = nullptr;
    if (!readColorSpaces(source, spaces, builtinText, reason))
        return false;
    if (!applyToImageIo(source, builtinText, reason))
        return false;
    s_configSource = source;
    s_configSpaces = std::move(spaces);
    s_configChosen = true;
    return true;
}

void chooseConfigLocked()
{
    if (s_configChosen)
        return;
    std::string const source; // the default built-in configuration
    std::string ignored;
    if (resetConfigLocked(source, ignored))
        return;
    // The image library takes a first configuration as it comes, falling
    // back on its own colour spaces; the catalogue then has only the three
    // it always offers.
    imageio::useConfigFile(std::string("/dev/null"), ignored);
    s_configSource = sourceOf(source);
    s_configSpaces.clear();
    s_configChosen = true;
}

bool builtinConfigInUseLocked()
{
    chooseConfigLocked();
    return isBuiltin(s_configSource);
}

std::vector<std::string> const& configColorSpacesLocked()
{
    chooseConfigLocked();
    return s_configSpaces;
}

imageio::ImageIo* configuredImageIo()
{
    chooseConfigLocked();
    return imageio::imageIo();
}

} // namespace impl

void initOcio()
{
    static std::atomic<bool> s_initialized{false};
    if (s_initialized.load(std::memory_order_acquire))
        return;
    OCIO_NAMESPACE::SetLoggingLevel(OCIO_NAMESPACE::LOGGING_LEVEL_NONE);
    s_initialized.store(true, std::memory_order_release);
}

namespace {

// What the configuration object is reset to for a name: a file, an
// "ocio://" name, or empty for the default built-in configuration.
std::string sourceFor(String const& name)
{
    return name.isEmpty() ? std::string() : std::string(name.buf());
}

// Makes the name's configuration the one in use (empty: the default
// built-in one) and rebuilds the catalogue before the list lock is let go,
// so no reader sees a list of the configuration being replaced. A
// configuration that cannot be loaded, or an "ocio://" name no built-in one
// has, leaves the default built-in one in use and answers false.
bool resetOcio(String const& name)
{
    std::lock_guard<std::mutex> listLock(impl::s_colorSpacesMutex);
    impl::s_colorSpaces.clear();
    initOcio();
    bool loaded = true;
    {
        std::lock_guard<std::mutex> configLock(impl::s_colorConfigMutex);
        std::string reason;
        if (!impl::resetConfigLocked(sourceFor(name), reason)) {
            loaded = false;
            if (!reason.empty())
                logError("OIIO failed to reset OCIO: %s", reason.c_str());
            std::string ignored;
            impl::resetConfigLocked(sourceFor(String()), ignored);
        }
    }
    impl::buildColorSpacesLocked();
    return loaded;
}

// Loads what a step found and answers the step's message of success, or the
// failure text when the configuration cannot be loaded.
String useConfig(String const& name, String const& success)
{
    if (resetOcio(name))
        return success;
    return String::format("Failed to load OCIO config %s, will use built-in color spaces.", name.buf());
}

// A name made only of letters, digits and underscores (the default "OCIO"
// among them) names a variable: a file of that name in whatever directory
// the process runs in is not taken for a configuration.
bool isBareName(String const& name)
{
    if (name.isEmpty())
        return false;
    for (char const* c = name.buf(); *c; ++c) {
        bool const word = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_';
        if (!word)
            return false;
    }
    return true;
}

Path getOcioTxtPath()
{
    return Path(Path::join(fs::queltUserDir(true), String("ocio.txt")), true);
}

// A pointer file holds one path: more than 4 KiB of it is never read.
bool readHead(String const& path, String& text)
{
    std::FILE* file = std::fopen(path.buf(), "r");
    if (file == nullptr)
        return false;
    char buffer[4097];
    std::size_t const n = std::fread(buffer, 1, 4096, file);
    std::fclose(file);
    buffer[n] = '\0'; // text ends at its first NUL, as a text read would
    text = String(buffer);
    return true;
}

} // namespace

String ColorConfig::loadOcioConfig(String name)
{
    String message;

    // 1. A built-in configuration.
    if (impl::isBuiltinConfigName(name))
        return useConfig(name, String::format("Using specified OCIO config: %s", name.buf()));

    // 2. A configuration file.
    if (!name.isEmpty() && !isBareName(name)) {
        Path const file(name, true);
        if (file.isFile())
            return useConfig(file.canonical(), String::format("Using specified OCIO config: %s", file.canonical().buf()));
        message = String::format("The specified OCIO config file was not found: %s", file.normalized().buf());
    }

    // 3. The variable the name stands for, written "$X", "%X%" or bare.
    String const variable = name.trimChars(String("$%"), String("%"));
    if (!variable.isEmpty()) {
        String const value = os::getEnv(variable);
        Path const file(value, true);
        if (file.isFile())
            return useConfig(file.canonical(), String::format("Using %s according to the '%s' env var.",
                                                              file.canonical().buf(), variable.buf()));
        message = value.isEmpty()
                      ? String::format("'%s' env var not set, will use built-in color spaces.", variable.buf())
                      : String::format("Error: no OCIO config found at '%s' env var path: %s", variable.buf(),
                                       file.normalized().buf());
    }

    // 4. The user directory's "ocio.txt", naming the file in its text.
    if (getOcioTxtPath().isFile()) {
        Path const pointer = getOcioTxtPath();
        String text;
        if (!pointer.isFile()) {
            message = String::format("Found no ocio.txt file at %s, will use built-in color spaces.",
                                     pointer.normalized().buf());
        } else if (!readHead(pointer.canonical(), text)) {
            message = String::format("Error: found %s but failed to open it for reading.", pointer.canonical().buf());
        } else {
            Path const file(text.trim(), true);
            if (file.isFile())
                return useConfig(file.canonical(), String::format("Using OCIO config %s according to %s.",
                                                                  file.canonical().buf(), pointer.canonical().buf()));
            message = String::format("Error: read %s but could not find the OCIO config it specifies: %s",
                                     pointer.canonical().buf(), file.normalized().buf());
        }
    }

    // 5. The OCIO variable, only when it names a file.
    if (Path(os::getEnv(String("OCIO")), true).isFile()) {
        String const value = os::getEnv(String("OCIO"));
        Path const file(value, true);
        if (file.isFile())
            return useConfig(file.canonical(),
                             String::format("Using %s according to the 'OCIO' env var.", file.canonical().buf()));
        message = value.isEmpty()
                      ? String("'OCIO' env var not set, will use built-in color spaces..")
                      : String::format("Error: no config found at 'OCIO' env var path: %s", file.normalized().buf());
    }

    // 6. The built-in configuration.
    if (message.isEmpty())
        message = String("No OCIO config found, will use built-in color spaces.");
    resetOcio(String());
    return message;
}

} // namespace tq::quelt_sdk
