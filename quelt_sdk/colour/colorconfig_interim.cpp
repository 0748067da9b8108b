// Stand-in for the colour configuration: the search for a configuration and
// the colour-space list, with OpenColorIO called directly.
//
// Not done yet: this OpenColorIO has no built-in configurations, and the
// hand-written one that answers "ocio://" names is not in the library yet, so
// such a name, like a file OpenColorIO cannot load, falls back to the built-in
// colour spaces ("linear", "sRGB", "Rec709" and nothing else). No lookup of a
// file's colour space by the configuration's file rules: parseColorSpace
// finds the catalogue's names inside the path, nothing more. The colour
// conversions are a stand-in of their own. Each load that
// ends on the built-in colour spaces says so in one log line.

#include "quelt_sdk/colour/colorconfig.h"

#include "core/io/tq_file.h"
#include "core/system/tq_dirs.h"
#include "core/system/tq_logging.h"
#include "core/system/tq_os.h"
#include "core/system/tq_path.h"

#include <OpenColorIO/OpenColorIO.h>

#include <exception>
#include <mutex>

namespace OCIO = OCIO_NAMESPACE;

namespace tq::quelt_sdk {

namespace {

// The list lock is always taken before the configuration lock.
std::mutex s_colorSpacesMutex;
std::mutex s_configMutex;
StringVector s_colorSpaces; // empty until built
OCIO::ConstConfigRcPtr s_config; // null: the built-in colour spaces

// OpenColorIO's own messages would reach the console beside ours.
void initOcio()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { OCIO::SetLoggingLevel(OCIO::LOGGING_LEVEL_NONE); });
}

// Fills the list from the configuration in use; the caller holds the list lock.
void buildColorSpaces()
{
    s_colorSpaces.push_back(String("linear"));
    s_colorSpaces.push_back(String("sRGB"));
    s_colorSpaces.push_back(String("Rec709"));
    initOcio();
    std::lock_guard<std::mutex> configLock(s_configMutex);
    if (!s_config)
        return;
    for (int i = 0; i < s_config->getNumColorSpaces(); ++i) {
        String const name(s_config->getColorSpaceNameByIndex(i));
        if (name.isEmpty() || s_colorSpaces.contains(name, true))
            continue;
        if (name == "default" || name == "rgb" || name == "RGB")
            continue;
        s_colorSpaces.push_back(name);
    }
}

// Makes the file's configuration the one in use (an empty path: the built-in
// colour spaces) and rebuilds the list at once, so that no reader sees a list
// of the configuration being replaced. False, with OpenColorIO's reason, when
// the file cannot be loaded; the built-in colour spaces are then in use.
bool resetOcio(String const& path, String& reason)
{
    std::lock_guard<std::mutex> listLock(s_colorSpacesMutex);
    s_colorSpaces.clear();
    bool loaded = true;
    initOcio();
    {
        std::lock_guard<std::mutex> configLock(s_configMutex);
        s_config.reset();
        if (!path.isEmpty()) {
            try {
                s_config = OCIO::Config::CreateFromFile(path.buf());
            } catch (std::exception const& e) {
                reason = String(e.what());
                loaded = false;
            }
        }
    }
    buildColorSpaces();
    return loaded;
}

// A name made only of letters, digits and underscores names a variable (the
// default "OCIO" among them); a file of that name in whatever directory the
// process happens to run in is not taken for a configuration.
bool isBareName(String const& name)
{
    for (char const* c = name.buf(); *c; ++c) {
        if (!String::isDigit(*c) && !(*c >= 'a' && *c <= 'z') && !(*c >= 'A' && *c <= 'Z') && *c != '_')
            return false;
    }
    return !name.isEmpty();
}

// The first 4 KiB of a file: a pointer file is one path, never more.
String readHead(String const& path, bool& opened)
{
    File file;
    opened = file.open(path, File::Mode::Read, File::Format::Text);
    if (!opened)
        return String();
    String const text = file.read();
    file.close();
    return text.left(4096);
}

// The outcome of one load: the message to return, whether the built-in
// colour spaces ended up in use (which is logged, once) and OpenColorIO's
// reason when it refused a file.
struct Outcome {
    String message;
    bool fallback = false;
    String reason;
};

// Loads the file found by a step. A file that OpenColorIO refuses ends the
// search on the built-in colour spaces: what was asked for exists but is
// broken, and taking some other configuration instead would hide that.
Outcome useFile(String const& canonical, String const& success)
{
    String reason;
    if (resetOcio(canonical, reason))
        return {success, false, String()};
    return {String::format("Failed to load OCIO config %s, will use built-in color spaces.", canonical.buf()),
            true, reason};
}

Outcome search(String const& name)
{
    String message;

    // 1. A built-in configuration name: none can be loaded yet.
    if (name.startsWith(String("ocio://"), true)) {
        String reason;
        resetOcio(String(), reason);
        return {String::format("Failed to load OCIO config %s, will use built-in color spaces.", name.buf()), true,
                String("no built-in configurations are available")};
    }

    // 2. A configuration file.
    if (!name.isEmpty() && !isBareName(name)) {
        Path const file(name, true);
        if (file.isFile())
            return useFile(file.canonical(),
                           String::format("Using specified OCIO config: %s", file.canonical().buf()));
        message = String::format("The specified OCIO config file was not found: %s", file.normalized().buf());
    }

    // 3. The environment variable the name stands for, written "$X", "%X%" or bare.
    String const variable = name.trimChars(String("$%"), String("%"));
    if (!variable.isEmpty()) {
        String const value = os::getEnv(variable);
        Path const file(value, true);
        if (!value.isEmpty() && file.isFile())
            return useFile(file.canonical(), String::format("Using %s according to the '%s' env var.",
                                                            file.canonical().buf(), variable.buf()));
        message = value.isEmpty()
                      ? String::format("'%s' env var not set, will use built-in color spaces.", variable.buf())
                      : String::format("Error: no OCIO config found at '%s' env var path: %s", variable.buf(),
                                       file.normalized().buf());
    }

    // 4. The user directory's "ocio.txt", a one-line pointer to a file.
    Path const pointer(Path::join(fs::queltUserDir(true), String("ocio.txt")), true);
    if (pointer.isFile()) {
        bool opened = false;
        String const text = readHead(pointer.canonical(), opened);
        if (!opened) {
            message = String::format("Error: found %s but failed to open it for reading.", pointer.canonical().buf());
        } else {
            Path const file(text.trimChars(String(" \t\n\r"), String(" \t\n\r")), true);
            if (file.isFile())
                return useFile(file.canonical(), String::format("Using OCIO config %s according to %s.",
                                                                file.canonical().buf(), pointer.canonical().buf()));
            message = String::format("Error: read %s but could not find the OCIO config it specifies: %s",
                                     pointer.canonical().buf(), file.normalized().buf());
        }
    }

    // 5. The OCIO variable, when it names a file.
    String const ocio = os::getEnv(String("OCIO"));
    Path const ocioFile(ocio, true);
    if (!ocio.isEmpty() && ocioFile.isFile())
        return useFile(ocioFile.canonical(),
                       String::format("Using %s according to the 'OCIO' env var.", ocioFile.canonical().buf()));

    // 6. The built-in colour spaces.
    if (message.isEmpty())
        message = String("No OCIO config found, will use built-in color spaces.");
    String reason;
    resetOcio(String(), reason);
    return {message, true, String()};
}

} // namespace

String ColorConfig::loadOcioConfig(String name)
{
    Outcome const outcome = search(name);
    if (outcome.fallback && outcome.reason.isEmpty())
        logWarning("%s", outcome.message.buf());
    else if (outcome.fallback)
        logWarning("%s [%s]", outcome.message.buf(), outcome.reason.buf());
    return outcome.message;
}

StringVector ColorConfig::colorSpaces()
{
    std::lock_guard<std::mutex> listLock(s_colorSpacesMutex);
    if (s_colorSpaces.empty())
        buildColorSpaces();
    return s_colorSpaces.dup();
}

String ColorConfig::parseColorSpace(String path, bool withDefault)
{
    // The name found furthest to the right wins, and the longest of those
    // that end there ("sRGB" inside "sRGB_texture" loses to the longer one).
    StringVector const names = colorSpaces();
    String best;
    long bestEnd = -1;
    for (unsigned long i = 0; i < names.size(); ++i) {
        String const name = names[i];
        if (name.isEmpty())
            continue;
        int const at = path.rfind(name, true);
        if (at < 0)
            continue;
        long const end = long(at) + long(name.len());
        if (end > bestEnd || (end == bestEnd && name.len() > best.len())) {
            best = name;
            bestEnd = end;
        }
    }
    if (!best.isEmpty() && best.compareNoCase(String("default")) != 0)
        return best;
    if (!withDefault)
        return String();
    static StringVector const s_srgbTypes = [] {
        StringVector v;
        v.push_back(String("png"));
        v.push_back(String("jpg"));
        v.push_back(String("tga"));
        v.push_back(String("bmp"));
        return v;
    }();
    String const ext = Path::ext(path, false).toLower(true);
    return s_srgbTypes.contains(ext, false) ? String("sRGB") : String("linear");
}

} // namespace tq::quelt_sdk
